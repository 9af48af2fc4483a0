#version 450

// A panel: the unit quad stretched over the node's visual rectangle by the model matrix.
layout(set = 0, binding = 0) uniform FrameUBO {
    mat4 view;
    mat4 proj;
    vec4 light_dir_intensity;
} frame;

layout(set = 1, binding = 0) uniform ObjectUBO {
    mat4 model;
    vec4 dim;
    vec4 rect_render;
    vec4 color;
    vec4 border_thickness;
    vec4 border_color;
    vec4 corner_radius;
} object;

layout(location = 0) in vec3 in_pos;
layout(location = 1) in vec2 in_tex;

layout(location = 0) out vec2 v_tex;

void main() {
    v_tex = in_tex;
    gl_Position = frame.proj * frame.view * object.model * vec4(in_pos, 1.0);
}
