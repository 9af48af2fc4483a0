#version 450
#extension GL_GOOGLE_include_directive : require

// Polar lights: three curtains of green, teal and violet hang over a starry sky with a faint
// milky band; an unlock makes them surge, taps fold them sideways and a held press ripples them.
#include "drelvane.glsl"

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;
layout(set = 1, binding = 1) uniform sampler2D noise_tex;

const float PI = 3.14159265359;

float sq(float x) {
    return x * x;
}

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
        p = p * 2.02 + vec2(1.7, 9.2);
        a *= 0.5;
    }
    return v;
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
    float star = smoothstep(radius, 0.0, d) + 0.08 * exp(-d * d / (4.0 * radius * radius));
    float twinkle = 0.65 + 0.35 * sin(t * (1.2 + 2.0 * h) + 50.0 * h);
    return mix(vec3(0.7, 0.8, 1.0), vec3(1.0, 0.85, 0.65), h2) * star * twinkle;
}

vec3 stars(vec2 uv, float aspect, float t) {
    return star_layer(uv, aspect, 4.0, 0.96, 0.03, t) +
           star_layer(uv, aspect, 8.0, 0.93, 0.022, t) +
           star_layer(uv, aspect, 16.0, 0.88, 0.014, t) * 0.6;
}

float curtain(vec2 uv, float t, float offset, float frequency, float base_y, float height) {
    float x = uv.x * frequency + offset;
    float base = base_y + 0.24 * sin(0.8 * x + 0.3 * t) + 0.16 * fbm(vec2(0.7 * x + 0.25 * t, 2.3));
    float y = uv.y - base;
    float body = smoothstep(-0.05, 0.24, y) * (1.0 - smoothstep(0.25 * height, height, y));
    if (body <= 0.0) {
        return 0.0;
    }
    float broad = fbm(vec2(2.0 * x, 0.7 * uv.y)) + 0.08 * sin(0.9 * t + 2.0 * x);
    float fine =
        smoothstep(0.3, 0.8, fbm(vec2(11.0 * x, 0.18 * uv.y)) + 0.08 * sin(1.3 * t + 4.0 * x));
    return body * (0.45 + 0.55 * broad) * (0.75 + 0.25 * fine);
}

void main() {
    vec2 uv = drelvane_uv(in_tex);
    float aspect = dim.x / max(dim.y, 1.0);
    float t = 0.62 * dim.w;

    float topness = 1.0 - smoothstep(-1.6, 1.6, uv.y);
    vec3 col = mix(vec3(0.0, 0.008, 0.025), vec3(0.003, 0.006, 0.022), topness);
    col = mix(col, vec3(0.0, 0.026, 0.048), 0.65 * (1.0 - smoothstep(-0.35, 1.2, uv.y)));

    float mask = 1.0 - smoothstep(-1.2, 1.5, uv.y);
    if (mask > 0.0) {
        vec2 mw = mat2(0.92, -0.22, 0.22, 0.92) * uv;
        col += vec3(0.022, 0.032, 0.065) * smoothstep(0.42, 0.85, fbm(1.7 * mw + vec2(1.3, 2.1))) *
               mask * 0.55;
    }

    col += 1.1 * stars(uv, aspect, 0.35 * dim.w);

    float band = exp(-sq((0.7 * uv.y - 0.3 * uv.x + 0.1) / 0.55));
    if (band > 0.002) {
        col += vec3(0.012, 0.02, 0.045) * band * (0.4 + fbm(3.0 * uv));
    }
    float haze = exp(-sq((uv.y + 0.05) / 0.85));
    if (haze > 0.004) {
        col += vec3(0.0, 0.07, 0.055) *
               smoothstep(0.35, 0.8, fbm(vec2(0.9 * uv.x + 0.15 * t, 0.55 * uv.y + 3.7))) * haze *
               0.18;
    }

    float surge = sin(clamp(event.z / 1.8, 0.0, 1.0) * PI);
    float fold = 0.0;
    int slots = drelvane_ripple_slots();
    for (int i = 0; i < slots; ++i) {
        vec4 r = ripples[i];
        if (r.w > 0.0) {
            float dx = uv.x - drelvane_norm_to_uv(r.xy).x;
            float front = 0.12 + 0.95 * r.z;
            float pulse = exp(-sq((abs(dx) - front) * 3.6)) * exp(-r.z) * r.w;
            fold += (2.0 * smoothstep(-0.15, 0.15, dx) - 1.0) * pulse * 0.16;
        }
    }
    float hdx = uv.x - drelvane_touch_uv().x;
    float held = drelvane_touch_energy() * smoothstep(0.1, 0.5, extra.w);
    fold += sin(6.0 * hdx - 2.5 * dim.w) * exp(-2.5 * hdx * hdx) * held * 0.1;

    vec2 cuv = uv + vec2(fold, 0.0);
    vec3 green = vec3(0.0, 0.82, 0.38) * (1.35 + 0.7 * surge);
    vec3 teal = vec3(0.0, 0.5, 0.72) * (0.95 + 0.5 * surge);
    vec3 violet = vec3(0.34, 0.14, 0.8) * (0.55 + 0.25 * surge);
    col += green * curtain(cuv, t + 0.5 * surge, 0.0, 1.6, -0.8, 1.2);
    col += teal * curtain(cuv, t + 0.35 * surge, 1.7, 2.4, -0.2, 0.85);
    col += violet * curtain(cuv, t + 0.2 * surge, 3.1, 3.1, 0.2, 0.65);

    col += green * exp(-sq((uv.y + 0.2 - 0.08 * sin(2.2 * uv.x + 1.5 * event.z)) / 0.12)) * surge *
           0.28;
    col += green * exp(-sq((uv.y + 0.72) / 0.25)) * 0.1;
    col += teal * exp(-sq((uv.y + 0.35) / 0.18)) * 0.06;

    col *= 0.82 + 0.18 * (1.0 - smoothstep(0.15, 1.8, length(uv)));
    col *= mix(0.58, 1.0, clamp(event.w, 0.0, 1.0));
    col += (hash21(gl_FragCoord.xy) - 0.5) / 255.0;
    out_col = vec4(col, 1.0);
}
