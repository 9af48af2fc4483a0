#version 450

// Reads the object's texture as a lookup table, the way the scenes read their noise: at level 0
// and at texel centres that jump far from one pixel to the next.
layout(location = 0) in vec2 v_tex;  // unused: the quad's vertex stage writes it

layout(set = 1, binding = 1) uniform sampler2D object_texture;

layout(location = 0) out vec4 out_color;

void main() {
    vec2 size = vec2(textureSize(object_texture, 0));
    vec2 texel = mod(floor(gl_FragCoord.xy) * vec2(7.0, 13.0), size);
    out_color = textureLod(object_texture, (texel + 0.5) / size, 0.0);
}
