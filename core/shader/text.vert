#version 450

// One glyph quad per instance: the unit quad stretched over its place on screen, sampling its
// region of the font atlas.
layout(set = 0, binding = 0) uniform FrameUBO {
    mat4 view;
    mat4 proj;
    vec4 light_dir_intensity;
} frame;

layout(set = 1, binding = 0) uniform ObjectUBO {
    mat4 model;
    vec4 dim;  // zw: atlas size in pixels
    vec4 col;
} object;

layout(location = 0) in vec3 in_pos;
layout(location = 1) in vec2 in_tex;
layout(location = 2) in vec4 src;  // atlas region, atlas pixels
layout(location = 3) in vec4 dst;  // quad on screen, window pixels

layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec2 v_size;

void main() {
    vec2 position = in_pos.xy * dst.zw + dst.xy;
    gl_Position = frame.proj * frame.view * object.model * vec4(position, in_pos.z, 1.0);
    v_uv = (in_tex * src.zw + src.xy) / object.dim.zw;
    v_size = src.zw;
}
