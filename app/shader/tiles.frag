#version 450
#extension GL_GOOGLE_include_directive : require

// A grid of soft tiles, eight to a uv unit, each brightening on its own cycle; a held press and
// ripples light them, and after an unlock every tile slides one cell up, the upper ones later.
#include "drelvane.glsl"

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;

const float PI = 3.14159265359;
const vec3 TILE = vec3(0.35, 0.8, 1.4);

float random(vec2 v) {
    return fract(sin(dot(v, vec2(12.9898, 78.233))) * 43758.547);
}

// A ten-second cycle per tile: a bright flash that fades back to the floor of 0.1.
float tile_phase(vec2 cell) {
    return min(max(3.0 * (1.0 - mod(random(cell / 8.0) + 0.1 * dim.w, 1.0)) - 1.8, 0.1), 2.0);
}

void main() {
    vec2 uv = drelvane_uv(in_tex);
    vec2 st = 8.0 * uv;
    vec2 cell = floor(st);

    vec2 pointer = 8.0 * drelvane_touch_uv();
    float hold = drelvane_touch_energy() * smoothstep(0.0, 0.18, extra.w);
    int slots = drelvane_ripple_slots();

    float value = 0.0;
    float glow = 0.0;
    // The tile of this cell and the one below it, which slides up into it.
    for (int k = 0; k < 2; ++k) {
        vec2 src = cell + vec2(0.0, float(k));
        float height = clamp((1.25 - src.y / 8.0) / 2.5, 0.0, 1.0);
        float delay = 0.7 * height + 0.25 * random(0.37 * src + 4.1);
        float lp = clamp((event.z - delay) / 0.8, 0.0, 1.0);
        float ease = 1.0 - pow(1.0 - lp, 3.0);
        float rise = sin(PI * lp);
        vec2 centre = src + 0.5 - vec2(0.0, ease);

        float lit = hold * smoothstep(2.0, 0.5, length(centre - pointer));
        for (int i = 0; i < slots; ++i) {
            vec4 r = ripples[i];
            if (r.w > 0.0) {
                float x = length(centre - 8.0 * drelvane_norm_to_uv(r.xy)) - 10.4 * r.z;
                lit += exp(-0.7 * x * x) * exp(-1.4 * r.z) * r.w;
            }
        }
        lit = min(lit, 1.0);

        vec2 loc = st - centre;
        vec2 loc2 = loc * loc;
        float shape =
            1.0 - pow(min(1.0, 12.0 * dot(loc2, loc2) / (1.0 + 0.6 * lit + 0.3 * rise)), 2.0);
        float v =
            clamp(mix(tile_phase(src), tile_phase(src - vec2(0.0, 1.0)), ease) + lit + 0.8 * rise,
                  0.0, 1.2) *
            shape;
        value = max(value, v);
        glow = max(glow, lit + 0.5 * rise);
    }

    vec3 col = mix(bg.xyz, TILE, clamp(value, 0.0, 1.0)) + TILE * glow * 0.3;
    col *= mix(0.66, 1.0, clamp(event.w, 0.0, 1.0));
    out_col = vec4(col, 1.0);
}
