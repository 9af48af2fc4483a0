#version 450

layout(location = 0) in vec2 v_tex;

layout(location = 0) out vec4 out_color;

void main() {
    out_color = vec4(v_tex, 0.0, 1.0);
}
