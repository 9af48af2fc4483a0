#version 450

// The glyph's outline from the atlas's distance field (alpha 0.5 on the outline), smoothed over
// about a quarter of a screen pixel whatever the text's size.
layout(set = 0, binding = 0) uniform FrameUBO {
    mat4 view;
    mat4 proj;
    vec4 light_dir_intensity;
} frame;

layout(set = 1, binding = 0) uniform ObjectUBO {
    mat4 model;
    vec4 dim;
    vec4 col;
} object;

layout(set = 1, binding = 1) uniform sampler2D tex_sampler;

layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec2 v_size;

layout(location = 0) out vec4 out_color;

// Atlas texels per screen pixel, from how uv moves across the screen.
float get_sdf_filter(vec2 uv, vec2 size) {
    vec2 dx = dFdx(uv * size);
    vec2 dy = dFdy(uv * size);
    return sqrt(abs(dx.x * dy.y - dx.y * dy.x));
}

void main() {
    float d = texture(tex_sampler, v_uv).a;
    float w = get_sdf_filter(v_uv, v_size) * 0.25;
    float alpha = clamp(smoothstep(0.5 - w, 0.5 + w, d), 0.0, 1.0);
    out_color = vec4(object.col.rgb, object.col.a * alpha);
}
