#version 450
#extension GL_GOOGLE_include_directive : require

// Meteors streak over moonlit mountains and a fir forest; a tap calls a meteor down to the
// tapped point and an unlock darkens the sky for a moment.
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

float hash11(float n) {
    return fract(sin(127.1 * n) * 43758.547);
}

float tex_noise2(vec2 x) {
    vec2 i = mod(floor(x), 256.0);
    vec2 f = fract(x);
    f = f * f * (3.0 - 2.0 * f);
    return textureLod(noise_tex, (i + f + 0.5) / 256.0, 0.0).r;
}

float noise1(float x) {
    return tex_noise2(vec2(x, 7.0));
}

float fbm1(float x) {
    float v = 0.0;
    float a = 0.5;
    for (int i = 0; i < 5; ++i) {
        v += a * noise1(x);
        x = x * 2.03 + 1.7;
        a *= 0.5;
    }
    return v;
}

vec3 star_field(vec2 uv, float aspect, float t) {
    vec3 sum = vec3(0.0);
    for (int l = 0; l < 3; ++l) {
        float fl = float(l);
        vec2 p = uv * vec2(aspect, 1.0) * (11.0 + 9.0 * fl) + 17.0 * fl;
        vec2 cell = floor(p);
        float h = hash21(cell);
        if (h < 0.86) {
            continue;
        }
        vec2 offset = 0.7 * (vec2(hash21(cell + 3.7), hash21(cell + 8.9)) - 0.5);
        float d = length(fract(p) - 0.5 - offset);
        float disc = 1.0 - smoothstep(0.0, 0.045, d);
        float twinkle = 0.6 + 0.4 * sin(t * (1.2 + 1.8 * h) + 30.0 * h);
        sum += mix(vec3(0.6, 0.72, 1.0), vec3(1.0, 0.86, 0.72), h) * disc * twinkle *
               (1.0 - 0.22 * fl);
    }
    return sum;
}

float ridge(float x, float base, float amp, float freq, float seed) {
    return base - fbm1(x * freq + seed) * amp;
}

// Distance from p to the segment a..b, and how far along it (0 at a, 1 at b) the nearest point is.
vec2 segment(vec2 p, vec2 a, vec2 b) {
    vec2 pa = p - a;
    vec2 ba = b - a;
    float h = clamp(dot(pa, ba) / max(dot(ba, ba), 1e-8), 0.0, 1.0);
    return vec2(length(pa - ba * h), h);
}

vec3 meteor(vec2 uv, float seed, float t) {
    float h = hash11(seed);
    float h2 = hash11(seed + 3.0);
    float progress = fract(t * (0.1 + 0.08 * h) + 9.0 * h);
    vec2 origin = vec2(mix(-1.8, 1.8, hash11(seed + 1.0)), -2.2);
    vec2 dir = normalize(vec2(-0.25 - 0.6 * hash11(seed + 2.0), 1.0));
    vec2 head = origin + dir * progress * (4.2 + 1.8 * h);
    vec2 tail = head - dir * (0.55 + 0.9 * h2);
    vec2 s = segment(uv, tail, head);
    float d = s.x;
    float along = s.y;
    vec2 hv = uv - head;
    float hd2 = dot(hv, hv);
    if (d > 0.5 && hd2 > 0.03) {
        return vec3(0.0);
    }
    float width = 0.006 + 0.022 * (1.0 - along);
    float core = exp(-d * d / (width * width)) * pow(along, 2.4);
    float glow = exp(-42.0 * d * d) * pow(along, 1.6) * 0.28;
    float head_glow = exp(-420.0 * hd2) * 1.1;
    float head_core = exp(-5200.0 * hd2) * 2.2;
    float fade = smoothstep(0.0, 0.05, progress) * (1.0 - smoothstep(0.82, 1.0, progress));
    vec3 tint = mix(vec3(1.0, 0.82, 0.6), vec3(0.72, 0.9, 1.0), h2);
    return (tint * (1.8 * core + glow) + vec3(1.0, 0.98, 0.94) * (head_glow + head_core)) * fade;
}

// A fir of four stacked tiers standing on the ground line.
float fir(vec2 uv, float x, float ground, float height, float width) {
    float dx = abs(uv.x - x);
    float inside = 0.0;
    for (int k = 0; k < 4; ++k) {
        float fk = float(k);
        float top = ground - height + fk * 0.2 * height;
        float tier = 0.4 * height;
        float f = (uv.y - top) / tier;
        if (f >= 0.0 && f <= 1.0) {
            float half_width = width * (0.35 + 0.22 * fk) * f;
            inside = max(inside, 1.0 - smoothstep(half_width - 0.003, half_width + 0.003, dx));
        }
    }
    float trunk = step(dx, 0.12 * width) * step(ground - 0.25 * height, uv.y);
    return max(inside, trunk);
}

void main() {
    vec2 uv = drelvane_uv(in_tex);
    float aspect = dim.x / max(dim.y, 1.0);
    float bottom = max(1.0, 1.0 / aspect);
    float t = 0.32 * dim.w;

    float sky_t = smoothstep(-1.9, 0.75, uv.y);
    vec3 col =
        mix(vec3(0.004, 0.008, 0.035), vec3(0.025, 0.045, 0.135), smoothstep(0.0, 0.65, sky_t));
    col = mix(col, vec3(0.11, 0.12, 0.27), smoothstep(0.62, 1.0, sky_t));

    float far_noise = fbm1(1.15 * uv.x + 2.7);
    float above = 1.0 - smoothstep(-0.05, 0.08, uv.y - (0.36 - 0.52 * far_noise));
    col += star_field(uv, aspect, t) * above;
    col *= mix(1.0, 0.08, sin(clamp(event.z / 1.8, 0.0, 1.0) * PI));

    float md = length(uv - vec2(0.62, -0.78));
    col += vec3(0.35, 0.5, 0.85) * exp(-5.5 * md) * 0.5;
    col += vec3(0.9, 0.94, 1.0) * (1.0 - smoothstep(0.095, 0.105, md));
    col += vec3(0.7, 0.8, 1.0) * exp(-sq((md - 0.11) / 0.035)) * 0.25;

    for (int i = 0; i < 9; ++i) {
        float seed = 4.7 * float(i) + 1.3;
        float size = 0.35 + 0.65 * hash11(seed + 5.0);
        col += meteor(uv, seed, t) * size * above;
    }

    float far = 0.34 - 0.55 * far_noise;
    float mid = ridge(uv.x, 0.66, 0.42, 2.1, 8.3);
    float near = ridge(uv.x, 1.02, 0.5, 3.2, 15.1);
    float far_mask = smoothstep(-0.012, 0.012, uv.y - far);
    float mid_mask = smoothstep(-0.012, 0.012, uv.y - mid);
    float near_mask = smoothstep(-0.012, 0.012, uv.y - near);
    col = mix(col, vec3(0.055, 0.065, 0.155), far_mask);
    col += vec3(0.25, 0.35, 0.6) * exp(-45.0 * max(uv.y - far, 0.0)) * 0.6 * far_mask *
           (1.0 - mid_mask);
    col +=
        vec3(0.06, 0.07, 0.14) * exp(-sq((uv.y - far) / 0.07)) * fbm1(3.0 * uv.x + 0.2 * t) * 0.6;
    col = mix(col, vec3(0.026, 0.032, 0.085), mid_mask);
    col += vec3(0.18, 0.28, 0.5) * exp(-55.0 * max(uv.y - mid, 0.0)) * 0.7 * mid_mask *
           (1.0 - near_mask);
    col += vec3(0.05, 0.06, 0.12) * exp(-sq((uv.y - mid) / 0.06)) *
           fbm1(4.0 * uv.x - 0.25 * t + 5.0) * 0.5;
    col = mix(col, vec3(0.006, 0.009, 0.028), near_mask);
    col += vec3(0.04, 0.05, 0.1) * smoothstep(bottom - 0.45, bottom, uv.y) *
           (0.5 + 0.5 * fbm1(2.5 * uv.x + 0.15 * t + 9.0)) * 0.6;

    float half_span = max(aspect, 1.0) + 0.1;
    float forest = 0.0;
    for (int i = 0; i < 30; ++i) {
        float fi = float(i);
        float x = mix(-half_span, half_span, (fi + hash11(3.1 * fi + 0.7)) / 30.0);
        float height = 0.1 + 0.08 * hash11(fi + 11.3);
        float width = 0.025 + 0.025 * hash11(fi + 23.9);
        if (abs(uv.x - x) < width && uv.y > bottom - height - 0.01) {
            forest = max(forest, fir(uv, x, bottom + 0.01, height, width));
        }
    }
    col = mix(col, vec3(0.003, 0.005, 0.012), forest);

    col *= 0.62 + 0.38 * (1.0 - smoothstep(0.1, 1.85, length(uv * vec2(0.75, 0.55))));

    int slots = drelvane_ripple_slots();
    for (int i = 0; i < slots; ++i) {
        vec4 r = ripples[i];
        if (!drelvane_is_tap(r) || r.z >= 1.0) {
            continue;
        }
        float u = r.z;
        vec2 tap = drelvane_norm_to_uv(r.xy);
        vec2 start = vec2(mix(-1.2, 1.2, hash21(vec2(13.1 * tap.x, 7.3 * tap.y))), -1.8);
        vec2 path = tap - start;
        vec2 dir = path / max(length(path), 0.0001);
        vec2 head = mix(start, tap, smoothstep(0.0, 1.0, u));
        vec2 s = segment(uv, head - 0.5 * dir, head);
        float width = 0.004 + 0.018 * (1.0 - s.y);
        float life = smoothstep(0.0, 0.08, u) * (1.0 - smoothstep(0.85, 1.0, u));
        vec2 hv = uv - head;
        float hd2 = dot(hv, hv);
        col += vec3(0.8425, 0.815, 0.74) * exp(-s.x * s.x / (width * width)) * pow(s.y, 1.8) *
                   life * 1.8 +
               vec3(1.0, 0.98, 0.92) * exp(-7000.0 * hd2) * life * 2.2 +
               vec3(0.5, 0.7, 1.0) * exp(-350.0 * hd2) * life * 0.25;
    }

    col *= mix(0.58, 1.0, clamp(event.w, 0.0, 1.0));
    col += (hash21(gl_FragCoord.xy) - 0.5) / 255.0;
    out_col = vec4(col, 1.0);
}
