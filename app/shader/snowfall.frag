#version 450
#extension GL_GOOGLE_include_directive : require

// A moonlit snowfall: five layers of turning six-armed flakes drift over a snow bank; a held
// press blows them away from the pointer and an unlock sends a gust across.
#include "drelvane.glsl"

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;
layout(set = 1, binding = 1) uniform sampler2D noise_tex;

const float PI = 3.14159265359;
const float TAU = 6.28318530718;

float hash21(vec2 p) {
    p = fract(p * vec2(123.34, 345.45));
    p += dot(p, p + 34.345);
    return fract(p.x * p.y);
}

float tex_noise2(vec2 x) {
    vec2 i = mod(floor(x), 256.0);
    vec2 f = fract(x);
    f = f * f * (3.0 - 2.0 * f);
    return textureLod(noise_tex, (i + f + 0.5) / 256.0, 0.0).r;
}

float noise(vec2 p) {
    return tex_noise2(p);
}

float fbm(vec2 p) {
    float v = 0.0;
    float a = 0.5;
    for (int i = 0; i < 4; ++i) {
        v += a * noise(p);
        p = p * 2.03 + vec2(3.7, 1.9);
        a *= 0.5;
    }
    return v;
}

vec2 rot(vec2 p, float a) {
    float c = cos(a);
    float s = sin(a);
    return vec2(c * p.x - s * p.y, s * p.x + c * p.y);
}

// Distance from p to the capsule of radius r around the segment a..b.
float sd_segment(vec2 p, vec2 a, vec2 b, float r) {
    vec2 pa = p - a;
    vec2 ba = b - a;
    float h = clamp(dot(pa, ba) / dot(ba, ba), 0.0, 1.0);
    return length(pa - ba * h) - r;
}

// A six-armed flake of radius 1: one spoke with three side branches, mirrored into every sector.
float snowflake(vec2 p) {
    float r = length(p);
    if (r > 1.05) {
        return 0.0;
    }
    float a = mod(atan(p.y, p.x) + PI / 6.0, PI / 3.0) - PI / 6.0;
    vec2 q = r * vec2(cos(a), abs(sin(a)));
    float d = sd_segment(q, vec2(0.0), vec2(1.0, 0.0), 0.03);
    d = min(d, sd_segment(q, vec2(0.38, 0.0), vec2(0.58, 0.2), 0.024));
    d = min(d, sd_segment(q, vec2(0.6, 0.0), vec2(0.78, 0.16), 0.02));
    d = min(d, sd_segment(q, vec2(0.8, 0.0), vec2(0.95, 0.1), 0.015));
    d = min(d, r - 0.1);
    return 1.0 - smoothstep(-0.006, 0.026, d);
}

void main() {
    vec2 uv = drelvane_uv(in_tex);
    float aspect = dim.x / max(dim.y, 1.0);
    float bottom = max(1.0, 1.0 / aspect);
    float t = 0.32 * dim.w;

    vec3 col =
        mix(vec3(0.008, 0.016, 0.045), vec3(0.04, 0.07, 0.125), smoothstep(-1.9, bottom, uv.y));
    float md = length(uv - vec2(0.58, -1.12));
    col += vec3(0.22, 0.32, 0.55) * exp(-3.2 * md) * 0.45;
    col += vec3(0.78, 0.88, 1.0) * (1.0 - smoothstep(0.14, 0.155, md));
    col += vec3(0.5, 0.66, 0.9) * exp(-((md - 0.18) / 0.055) * ((md - 0.18) / 0.055)) * 0.22;

    vec2 tp = drelvane_touch_uv();
    float td = length(uv - tp);
    vec2 g = (uv - tp) * exp(-2.5 * td * td) * drelvane_touch_energy() *
             smoothstep(0.0, 0.18, extra.w) * 2.4;
    float z = event.z / 0.7;
    float w = z * exp(1.0 - z);

    for (int i = 0; i < 5; ++i) {
        float fi = float(i);
        float scale = 2.2 + 2.6 * fi;
        float speed = 1.8 - 0.3 * fi;
        vec2 p = (uv + g * (0.28 + 0.06 * fi)) * scale + vec2(13.7 * fi, 7.9 * fi);
        p.y -= t * speed + 1.2 * dim.z * speed;
        p.x += 0.04 * sin(0.5 * t + 1.7 * fi) + w * (0.35 + 0.1 * fi);
        vec2 cell = floor(p);
        float h = hash21(cell + 4.3 * fi);
        if (h < 0.82 + 0.02 * fi) {
            continue;
        }
        float h2 = hash21(cell + 4.3 * fi + 17.1);
        vec2 centre = (vec2(h, h2) - 0.5) * 0.2;
        centre.x += 0.06 * sin(1.15 * t + 1.3 * cell.y + 11.0 * h);
        float radius = 0.15 * (1.0 - 0.17 * fi) * (0.85 + 0.3 * h2);
        vec2 q = fract(p) - 0.5 - centre;
        if (length(q) > 1.15 * radius) {
            continue;
        }
        q = rot(q, h * TAU + t * (0.25 + 0.65 * h)) / radius;
        float flake = snowflake(q);
        float halo = 0.1 * exp(-1.4 * dot(q, q)) * (1.0 - smoothstep(0.75, 1.15, length(q)));
        float twinkle = 0.8 + 0.2 * sin(1.6 * t + 24.0 * h);
        col += mix(vec3(0.72, 0.86, 1.0), vec3(1.0), h) * (0.95 * flake + halo) * twinkle *
               (0.85 - 0.12 * fi);
    }

    float bank = smoothstep(bottom - 0.55, bottom, uv.y) *
                 (0.6 + 0.4 * fbm(vec2(2.2 * uv.x, 3.0 * uv.y + 0.08 * t)));
    col += vec3(0.07, 0.11, 0.18) * 0.45 * bank;
    col = mix(col, vec3(0.1, 0.15, 0.24), 0.45 * smoothstep(bottom - 0.18, bottom, uv.y));
    col += vec3(0.02, 0.04, 0.07) * fbm(1.6 * uv + vec2(0.05 * t, 0.0)) * 0.5;

    col *= 0.72 + 0.28 * (1.0 - smoothstep(0.2, 2.0, length(uv * vec2(0.8, 0.65))));
    col *= mix(0.6, 1.0, clamp(event.w, 0.0, 1.0));
    col += (hash21(gl_FragCoord.xy) - 0.5) / 255.0;
    out_col = vec4(col, 1.0);
}
