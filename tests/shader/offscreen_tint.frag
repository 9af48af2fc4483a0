#version 450

// The object's texture plus a flat tint plus red and green ramps along u and v, so a test
// can tell the texture, the block and the image's orientation apart.
layout(location = 0) in vec2 v_tex;

layout(set = 1, binding = 0) uniform Object {
    mat4 model;
    vec4 tint;
    vec4 ramp;
} object;

layout(set = 1, binding = 1) uniform sampler2D object_texture;

layout(location = 0) out vec4 out_color;

void main() {
    out_color = texture(object_texture, v_tex) + object.tint +
                vec4(object.ramp.x * v_tex.x, object.ramp.y * v_tex.y, 0.0, 0.0);
}
