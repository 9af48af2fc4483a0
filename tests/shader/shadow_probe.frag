#version 450

// Shows, per pixel, whether the scene's shadow map (frame set binding 1) holds a depth at
// least `reference` at the same relative position: 1 where it does (lit), 0 where something
// nearer was drawn.
layout(set = 0, binding = 1) uniform sampler2DShadow shadow_map;

layout(push_constant) uniform PC {
    vec2 target_size;
    float reference;
} pc;

layout(location = 0) out vec4 out_color;

void main() {
    vec2 uv = gl_FragCoord.xy / pc.target_size;
    out_color = vec4(texture(shadow_map, vec3(uv, pc.reference)));
}
