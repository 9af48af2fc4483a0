#version 450

layout(location = 0) in vec2 v_tex;

layout(set = 0, binding = 1) uniform sampler2D shadow_map;

layout(location = 0) out vec4 out_color;

void main() {
    out_color = vec4(v_tex, texture(shadow_map, v_tex).r, 0.5);
}
