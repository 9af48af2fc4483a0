#version 450
#extension GL_GOOGLE_include_directive : require

// A black hole: a golden corona with streamers and a photon ring around a black shadow, lensed
// stars behind it; the pointer lights up sparkles near it and an unlock makes the corona surge.
#include "drelvane.glsl"

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;
layout(set = 1, binding = 1) uniform sampler2D noise_tex;

const float PI = 3.14159265359;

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
    for (int i = 0; i < 5; ++i) {
        v += a * noise(p);
        p = p * 2.02 + vec2(5.2, 1.3);
        a *= 0.5;
    }
    return v;
}

vec2 rot(vec2 p, float a) {
    float c = cos(a);
    float s = sin(a);
    return vec2(c * p.x - s * p.y, s * p.x + c * p.y);
}

vec3 star_layer(vec2 uv, float aspect, float scale, float cutoff, float size, float t) {
    vec2 p = uv * vec2(aspect, 1.0) * scale;
    vec2 cell = floor(p);
    float h = hash21(cell);
    if (h < cutoff) {
        return vec3(0.0);
    }
    vec2 offset = 0.8 * (vec2(hash21(cell + 7.31), hash21(cell + 2.97)) - 0.5);
    float d = length(fract(p) - 0.5 - offset);
    float h2 = hash21(cell + 5.13);
    float radius = size * (0.45 + 0.55 * h2);
    float star = smoothstep(radius, 0.0, d) + 0.1 * exp(-d * d / (5.0 * radius * radius));
    float twinkle = 0.65 + 0.35 * sin(t * (1.2 + 2.0 * h) + 50.0 * h);
    return mix(vec3(0.7, 0.8, 1.0), vec3(1.0, 0.85, 0.65), h2) * star * twinkle;
}

vec3 stars(vec2 uv, float aspect, float t) {
    return star_layer(uv, aspect, 5.0, 0.955, 0.032, t) +
           star_layer(uv, aspect, 9.0, 0.92, 0.024, t) +
           star_layer(uv, aspect, 17.0, 0.87, 0.015, t) * 0.6;
}

void main() {
    vec2 uv = drelvane_uv(in_tex);
    float aspect = dim.x / max(dim.y, 1.0);
    float t = 0.35 * dim.w;
    float energy = drelvane_touch_energy();

    float surge = sin(clamp(event.z / 1.8, 0.0, 1.0) * PI);
    float r = length(uv);
    vec2 dir = uv / max(r, 0.0001);
    vec2 sway = rot(dir, 0.18 * sin(0.7 * t));

    vec3 col = vec3(0.002, 0.003, 0.012) + vec3(0.02, 0.02, 0.06) * exp(-2.0 * r);
    col += stars(uv + dir * 0.06 / (r + 0.08), aspect, 0.2 * dim.w) * 0.9;

    // The angle has no value at the very centre, which the shadow covers anyway.
    float angle = r > 0.0 ? atan(uv.y, uv.x) : 0.0;
    float outside = max(r - 0.255, 0.0);
    float na = fbm(3.0 * sway + vec2(0.8 * t, -0.5 * t));
    float nb = fbm(8.0 * sway - vec2(0.6 * t, 0.0));
    float corona = exp(-14.0 * outside) * (0.4 + 0.8 * na) *
                   (0.82 + 0.18 * sin(2.0 * t + 6.0 * nb)) * (1.0 + 1.5 * surge + 0.45 * energy);
    float streamers = pow(0.5 + 0.5 * sin(22.0 * angle + 14.0 * nb + 2.0 * t + 2.0 * surge), 3.0) *
                      exp(-7.0 * outside) * (0.45 + 0.35 * surge);
    col += vec3(1.0, 0.72, 0.32) * corona * 1.7 + vec3(1.0, 0.45, 0.12) * streamers;
    col += vec3(1.0, 0.9, 0.65) * (1.0 - smoothstep(0.0, 0.018, abs(r - 0.255))) * 1.2;
    vec2 spot = abs(uv - vec2(-0.255, 0.02));
    col += vec3(1.0, 0.9, 0.7) * (1.0 - smoothstep(0.0, 0.055, spot.x + spot.y)) * 1.4;
    col += vec3(1.0, 0.65, 0.25) * exp(-70.0 * abs(uv.y)) * exp(-2.2 * abs(uv.x)) * 0.25;

    col *= smoothstep(0.252, 0.262, r);

    vec2 tp = drelvane_touch_uv();
    vec2 g = uv * 48.0;
    vec2 cell = floor(g);
    float sparkle = 0.0;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            vec2 c = cell + vec2(float(i), float(j));
            float h = hash21(c);
            if (h < 0.42) {
                continue;
            }
            vec2 local = c + 0.5 + 0.7 * (vec2(h, hash21(c + 3.1)) - 0.5);
            vec2 star = local / 48.0;
            vec2 to_touch = star - tp;
            float near = exp(-dot(to_touch, to_touch) / 0.04);
            float clear = smoothstep(0.3, 0.34, length(star));
            float d = length(g - local);
            sparkle += smoothstep(0.08 + 0.12 * h, 0.0, d) *
                       (0.65 + 0.35 * sin(2.2 * dim.w + 30.0 * h)) * near * clear;
        }
    }
    col += vec3(0.82, 0.836, 0.88) * sparkle * energy * 1.5;

    col += vec3(1.0, 0.8, 0.45) * surge * exp(-8.0 * abs(r - 0.24)) * 0.4;
    col *= mix(0.56, 1.0, clamp(event.w, 0.0, 1.0));
    col += (hash21(gl_FragCoord.xy) - 0.5) / 255.0;
    out_col = vec4(col, 1.0);
}
