#version 450
#extension GL_GOOGLE_include_directive : require

// Eight layers of waves under a dusk sky full of stars; after an unlock the sheets swell one
// after another from the front, a held press lifts the water at the pointer, ripples raise
// travelling bumps and taps scatter sparkles.
#include "drelvane.glsl"

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;

const float PI = 3.14159265359;

float sq(float x) {
    return x * x;
}

float hash21(vec2 p) {
    vec3 p3 = fract(vec3(p.x, p.y, p.x) * 0.1031);
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.x + p3.y) * p3.z);
}

float pulse(float a, float rise, float fall) {
    return smoothstep(0.0, rise, a) * (1.0 - smoothstep(rise, fall, a));
}

float held_amount() {
    return drelvane_touch_energy() * smoothstep(0.1, 0.6, extra.w);
}

// A four-point star of `size` uv units: two thin crossed rays and a round core.
float sparkle(vec2 q, float size) {
    vec2 a = abs(q) / size;
    return exp(-1.2 * a.x - 9.0 * a.y) + exp(-1.2 * a.y - 9.0 * a.x) + exp(-7.0 * dot(a, a));
}

vec3 star_field(vec2 uv, float t, float swell) {
    vec2 g = uv * 4.4;
    vec2 cell = floor(g);
    float h = hash21(cell + 3.7);
    if (h < 0.55) {
        return vec3(0.0);
    }
    vec2 offset = 0.55 * (vec2(hash21(cell + 11.3), hash21(cell + 23.9)) - 0.5);
    vec2 q = (fract(g) - 0.5 - offset) / 4.4;
    float twinkle = 0.5 + 0.5 * sin(t * (0.5 + 1.2 * h) + 40.0 * h);
    float brightness = (0.45 + 0.55 * twinkle * twinkle + 0.7 * swell) * 0.9;
    return vec3(1.0, 0.98, 0.95) * sparkle(q, 0.008 + 0.009 * h) * brightness;
}

void main() {
    vec2 uv = drelvane_uv(in_tex);
    float aspect = dim.x / max(dim.y, 1.0);
    float b = max(1.0, 1.0 / aspect);
    float t = dim.w;
    float v = uv.y / b;
    float aa = 1.2 * max(fwidth(uv.y), 0.0001);

    float swell = pulse(event.z, 0.7, 2.6);
    float held = held_amount();

    vec3 col = mix(vec3(0.25, 0.0, 0.29), vec3(0.18, 0.17, 0.5), smoothstep(-1.0, -0.55, v));
    col = mix(col, vec3(0.1, 0.46, 0.73), smoothstep(-0.55, -0.15, v));
    col = mix(col, vec3(0.05, 0.8, 0.93), smoothstep(-0.15, 0.1, v));
    vec2 to_glow = uv - vec2(0.25 * sin(0.05 * t), 0.1 * b);
    col += vec3(0.02, 0.45, 0.5) * exp(-3.0 * dot(to_glow, to_glow)) * (0.45 + 0.8 * swell);
    col += star_field(uv, t, swell);

    vec2 pointer = drelvane_touch_uv();
    int slots = drelvane_ripple_slots();
    for (int i = 0; i < 8; ++i) {
        float fi = float(i);
        float base = (-0.02 + 0.125 * fi) * b;
        float f = 1.3 + 0.16 * fi;
        float amplitude = 0.055 + 0.008 * fi;
        float dir = (i % 2 == 0) ? 1.0 : -1.0;
        float height = base + amplitude * (sin(uv.x * f + 2.3 * fi + 0.11 * dir * t) +
                                           0.5 * sin(2.2 * uv.x * f + 4.1 * fi - 0.07 * dir * t));
        float rise = clamp((event.z - 0.13 * (7.0 - fi)) / 1.5, 0.0, 1.0);
        height -= sin(rise * PI) * (0.05 + 0.012 * fi);
        height -=
            exp(-5.0 * sq(uv.x - pointer.x)) * held * exp(-sq((base - pointer.y) / 0.5)) * 0.1;
        for (int s = 0; s < slots; ++s) {
            vec4 r = ripples[s];
            if (r.w > 0.0) {
                vec2 c = drelvane_norm_to_uv(r.xy);
                float x = abs(uv.x - c.x) - 0.75 * r.z;
                height -= exp(-18.0 * x * x) * exp(-1.3 * r.z) * r.w *
                          exp(-sq((base - c.y) / 0.45)) * smoothstep(0.0, 0.15, r.z) * 0.1;
            }
        }
        float d = uv.y - height;
        vec3 sheet = mix(vec3(0.0, 0.33, 0.65), vec3(0.34, 0.7, 0.86), fi / 7.0);
        sheet += vec3(0.1, 0.15, 0.16) * exp(-90.0 * max(d, 0.0)) * 0.7;
        col = mix(col, sheet, smoothstep(-aa, aa, d));
    }

    for (int s = 0; s < slots; ++s) {
        vec4 r = ripples[s];
        if (!drelvane_is_tap(r) || r.z >= 1.9) {
            continue;
        }
        vec2 c = drelvane_norm_to_uv(r.xy);
        float fade = pulse(r.z, 0.1, 1.9);
        float spread = 1.0 - exp(-2.2 * r.z);
        for (int i = 0; i < 8; ++i) {
            float fi = float(i);
            float h = hash21(vec2(fi, float(s) + 0.5));
            float a = 2.39996 * fi + 2.0 * h;
            vec2 spot =
                c + vec2(cos(a), sin(a) - 0.4) * spread * (0.1 + 0.2 * h) + vec2(0.0, 0.1 * r.z);
            col += vec3(1.0, 0.98, 0.92) * sparkle(uv - spot, 0.006 + 0.01 * h) *
                   (0.55 + 0.45 * sin(11.0 * t + 2.1 * fi)) * fade;
        }
    }

    col *= mix(0.62, 1.0, clamp(event.w, 0.0, 1.0));
    col += (hash21(gl_FragCoord.xy) - 0.5) / 255.0;
    out_col = vec4(col, 1.0);
}
