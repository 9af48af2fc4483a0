#version 450

layout(set = 1, binding = 0) uniform sampler2D material_textures[8];

layout(set = 2, binding = 0) uniform Object {
    mat4 model;
    vec4 tint;
    vec4 ramp;
} object;

layout(location = 0) out vec4 out_color;

void main() {
    out_color = object.tint + texture(material_textures[0], vec2(0.5));
}
