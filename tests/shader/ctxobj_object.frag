#version 450

layout(location = 0) in vec2 v_tex;

layout(set = 1, binding = 1) uniform sampler2D object_texture;

layout(location = 0) out vec4 out_color;

void main() {
    out_color = texture(object_texture, v_tex);
}
