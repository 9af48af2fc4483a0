#version 450

// Set 1 is the pipeline's material set: eight textures, then its block.
layout(set = 1, binding = 0) uniform sampler2D material_textures[8];

layout(location = 0) out vec4 out_color;

void main() {
    out_color = texture(material_textures[7], vec2(0.5));
}
