#version 450
#extension GL_GOOGLE_include_directive : require

// A beating heart; taps release small hearts that float up, an unlock sends a ring of hearts
// flying out.
#include "drelvane.glsl"

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;

const float TAU = 6.28318530718;
const float TAP_LIFE = 2.4;

float hash21(vec2 p) {
    p = fract(p * vec2(123.34, 345.45));
    p += dot(p, p + 34.345);
    return fract(p.x * p.y);
}

float dot2(vec2 v) {
    return dot(v, v);
}

// Exact distance to the heart with its tip at the origin and its lobes up to y = 1.1 (y up):
// mirrored in x, a circle above the line x + y = 1, else the nearest of the top point and the
// diagonal.
float sd_heart(vec2 p) {
    p.x = abs(p.x);
    if (p.y + p.x > 1.0) {
        return sqrt(dot2(p - vec2(0.25, 0.75))) - sqrt(2.0) / 4.0;
    }
    return sqrt(min(dot2(p - vec2(0.0, 1.0)), dot2(p - 0.5 * max(p.x + p.y, 0.0)))) *
           sign(p.x - p.y);
}

float bump(float x, float k) {
    return 1.0 / (1.0 + k * x * x);
}

// 1 inside a small heart of `size` centred at `centre`, softened over 0.02 outside.
float small_heart(vec2 uv, vec2 centre, float size) {
    vec2 local = (uv - centre) / size;
    float d = sd_heart(vec2(local.x, 0.5 - local.y)) * size;
    return 1.0 - smoothstep(0.0, 0.02, d);
}

// -1..1, fixed per heart.
float jitter(float i, float j) {
    return 2.0 * hash21(vec2(i + 0.5, j + 0.25) * 1.37) - 1.0;
}

void main() {
    vec2 uv = drelvane_uv(in_tex);

    float time = mod(dim.w, 1.5) / 1.5;
    float b = max(bump(2.0 * (time - 0.35), 80.0), bump(2.0 * (time - 0.55), 80.0));

    vec3 background = vec3(0.3, 0.1, 0.1 - 0.07 * uv.y) * (1.0 - 0.25 * length(uv));
    vec3 gradient = vec3(0.87, 0.03, 0.4 * uv.y + 0.2);

    vec2 uvh = vec2(uv.x, uv.y - 0.25 - 0.05 * b);
    float h = -sd_heart(2.0 * vec2(uvh.x * (1.0 - 0.1 * b), -uvh.y * (1.0 - 0.125 * b)));
    vec3 col = mix(background, gradient, smoothstep(0.0, 0.01, clamp(h, 0.0, 1.0)));

    int slots = drelvane_ripple_slots();
    for (int s = 0; s < slots; ++s) {
        vec4 r = ripples[s];
        float age = r.z;
        if (!drelvane_is_tap(r) || age >= TAP_LIFE) {
            continue;
        }
        vec2 tap = drelvane_norm_to_uv(r.xy);
        float fade = 0.8 * (1.0 - smoothstep(0.7, TAP_LIFE, age));
        for (int i = 0; i < 9; ++i) {
            float fi = float(i);
            float j = jitter(fi, float(s) + 17.0 * fract(r.x * 7.0 + r.y * 13.0));
            float angle = 2.3999631 * fi + 0.35 * j;
            float spread = (1.0 - exp(-2.4 * age)) * (0.2 + 0.12 * j);
            vec2 centre = tap + spread * vec2(cos(angle), sin(angle));
            centre.y -= (0.14 + 0.08 * j) * age;
            centre.x += 0.03 * sin(3.0 * age + 1.9 * fi) * age;
            float size = (0.055 + 0.018 * j) * (1.0 - 0.3 * age / TAP_LIFE);
            col += gradient * small_heart(uv, centre, size) * fade;
        }
    }

    float u = clamp(event.z / 1.6, 0.0, 1.0);
    if (1.0 - u > 0.001) {
        float alpha = (1.0 - u) * 0.85;
        for (int i = 0; i < 14; ++i) {
            float fi = float(i);
            float j = jitter(fi, 91.0);
            float angle = TAU * fi / 14.0;
            float start = 0.38 + 0.07 * j;
            float speed = 0.85 + 0.25 * j;
            vec2 centre = vec2(cos(angle), sin(angle)) * (start + smoothstep(0.0, 1.0, u) * speed);
            float size = 0.085 + 0.025 * j;
            col = mix(col, gradient, small_heart(uv, centre, size) * alpha);
        }
    }

    col *= mix(0.66, 1.0, clamp(event.w, 0.0, 1.0));
    col += (hash21(gl_FragCoord.xy) - 0.5) / 255.0;
    out_col = vec4(col, 1.0);
}
