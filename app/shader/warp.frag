#version 450
#extension GL_GOOGLE_include_directive : require

// A flight through a star tunnel: streaking stars and a gas veil rush outwards from the centre;
// a held press speeds the flight up and an unlock boosts it by two units of travel.
#include "drelvane.glsl"

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;

const float PI = 3.14159265359;
const float TAU = 6.28318530718;

float sq(float x) {
    return x * x;
}

float hash21(vec2 p) {
    vec3 p3 = fract(vec3(p.x, p.y, p.x) * 0.1031);
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.x + p3.y) * p3.z);
}

// Value noise whose lattice wraps with `period`, so a coordinate that wraps joins seamlessly.
float periodic_noise(vec2 p, vec2 period) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    float a = hash21(mod(i, period));
    float b = hash21(mod(i + vec2(1.0, 0.0), period));
    float c = hash21(mod(i + vec2(0.0, 1.0), period));
    float d = hash21(mod(i + vec2(1.0, 1.0), period));
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

// Two units of travel over 2.2 s after an unlock.
float boost_distance(float age) {
    return 2.0 * smoothstep(0.0, 1.0, pow(clamp(age / 2.2, 0.0, 1.0), 0.6));
}

// Angle difference folded into -pi..pi.
float angle_between(float a, float b) {
    return mod(a - b + PI, TAU) - PI;
}

// Five layers of stars, one per angular sector at most, each drawn as a radial streak that
// travels outwards as its depth runs from 1 to 0.
vec3 streaks(float r, float a, float travel, float stretch, float surge) {
    vec3 col = vec3(0.0);
    float ang = a / TAU + 0.5;
    for (int layer = 0; layer < 5; ++layer) {
        float fl = float(layer);
        float sectors = 28.0 + 22.0 * fl;
        float here = floor(ang * sectors);
        for (int n = -1; n <= 1; ++n) {
            float sector = mod(here + float(n), sectors);
            vec2 key = vec2(sector, 17.0 * fl + 3.0);
            float h1 = hash21(key);
            if (h1 > 0.65) {
                continue;
            }
            float h2 = hash21(key + vec2(0.0, 101.0));
            float h3 = hash21(key + vec2(0.0, 211.0));
            float h4 = hash21(key + vec2(0.0, 307.0));
            float h5 = hash21(key + vec2(0.0, 401.0));

            float star_angle = ((sector + 0.5 + 0.8 * (h4 - 0.5)) / sectors - 0.5) * TAU;
            float base = mix(0.05, 0.7, h2 * h2);
            float z = 1.0 - fract(h3 + travel);
            float inner = base / (z + stretch + 0.04);
            float outer = base / (z + 0.04);
            if (r < inner - 0.01 || r > outer + 0.01) {
                continue;
            }

            float across = r * abs(sin(angle_between(a, star_angle)));
            float width = 0.0016 + 0.0042 * sq(1.0 - z);
            float along = clamp((r - inner) / max(outer - inner, 1e-4), 0.0, 1.0);
            float line = exp(-sq(across / width)) * smoothstep(inner - 0.01, inner, r) *
                         (1.0 - smoothstep(outer, outer + 0.01, r));
            float depth_fade = smoothstep(1.0, 0.85, z) * smoothstep(0.0, 0.06, z);
            float brightness = (0.35 + 1.5 * sq(1.0 - z)) * pow(along, 1.5);

            vec3 tint = mix(vec3(0.42, 0.62, 1.0), vec3(0.8, 0.9, 1.0), h5);
            if (h5 > 0.82) {
                tint = vec3(0.72, 0.5, 1.0);
            }
            tint = mix(tint, vec3(0.42, 0.62, 1.0), 0.5 * surge);
            tint = mix(tint, vec3(1.0), 0.6 * along);
            col += tint * line * brightness * depth_fade;
        }
    }
    return col;
}

void main() {
    vec2 uv = drelvane_uv(in_tex);
    float t = dim.w;
    float age = event.z;

    float travel = fract(0.28 * t) + boost_distance(age) + dim.z;
    float velocity = 0.28 + (boost_distance(age + 0.03) - boost_distance(age)) / 0.03 + 1.1 * bg.x;
    float surge = clamp((velocity - 0.28) / 1.4, 0.0, 1.0);

    vec2 p = (uv - 0.03 * vec2(sin(0.11 * t), cos(0.083 * t))) * (1.0 - 0.18 * surge);
    float roll = 0.12 * sin(0.07 * t);
    p = vec2(p.x * cos(roll) - p.y * sin(roll), p.x * sin(roll) + p.y * cos(roll));
    float r = max(length(p), 0.002);
    // The view's exact centre has no angle; any fixed one keeps the pixel finite there.
    float a = length(p) > 0.0 ? atan(p.y, p.x) : 0.0;

    vec3 col = mix(vec3(0.003, 0.004, 0.016), vec3(0.012, 0.02, 0.062), exp(-1.4 * r));

    float depth = 1.4 / (r + 0.15) + 8.0 * travel;
    float ang = a / TAU + 0.5;
    float gas = periodic_noise(vec2(18.0 * ang, depth), vec2(18.0, 8.0));
    float gas2 = periodic_noise(vec2(41.0 * ang + 3.0, 2.0 * depth), vec2(41.0, 16.0));
    float veil = smoothstep(0.42, 0.95, 0.65 * gas + 0.35 * gas2) * exp(-0.75 * r);
    col += veil * mix(vec3(0.02, 0.07, 0.24), vec3(0.14, 0.05, 0.3), gas2) * (0.55 + 1.2 * surge);

    col += streaks(r, a, travel, 0.02 + 0.17 * velocity, surge) * (1.0 + 0.7 * surge);

    col += vec3(0.25, 0.48, 1.0) * exp(-r * (9.0 - 4.5 * surge)) * (0.55 + 0.9 * surge);
    col += vec3(0.9, 0.96, 1.0) * exp(-42.0 * r) * (0.8 + 0.6 * surge);
    col += vec3(0.65, 0.82, 1.0) * smoothstep(0.0, 0.1, age) * exp(-4.5 * age) * 0.55;

    col = col / (1.0 + 0.4 * col);
    col *= 0.72 + 0.28 * (1.0 - smoothstep(0.1, 2.2, length(uv)));
    col *= mix(0.58, 1.0, clamp(event.w, 0.0, 1.0));
    col += (hash21(gl_FragCoord.xy) - 0.5) / 255.0;
    out_col = vec4(col, 1.0);
}
