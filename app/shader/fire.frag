#version 450
#extension GL_GOOGLE_include_directive : require

// A flame over a glowing bed with embers rising from it; an unlock flares the flame and sends
// nearly every ember up, taps throw embers up from the tapped point and a held press keeps
// embers streaming from the pointer.
#include "drelvane.glsl"

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;

const float PI = 3.14159265359;

float hash21(vec2 p) {
    p = fract(p * vec2(123.34, 345.45));
    p += dot(p, p + 34.345);
    return fract(p.x * p.y);
}

vec4 permute(vec4 i) {
    vec4 im = mod(i, 289.0);
    return mod((34.0 * im + 10.0) * im, 289.0);
}

// Simplex noise with gradients on a Fibonacci sphere and its analytic gradient, on the simplex
// lattice M * x. The ring needs neither tiling nor turning gradients, so both are left out.
float psrdnoise(vec3 x, out vec3 gradient) {
    const mat3 M = mat3(0.0, 1.0, 1.0, 1.0, 0.0, 1.0, 1.0, 1.0, 0.0);
    const mat3 Mi = mat3(-0.5, 0.5, 0.5, 0.5, -0.5, 0.5, 0.5, 0.5, -0.5);

    vec3 uvw = M * x;
    vec3 i0 = floor(uvw);
    vec3 f0 = fract(uvw);
    // The corners of the simplex holding x, ranked by the fractional coordinates.
    vec3 g = step(f0.yzx, f0.xyz);
    vec3 l = 1.0 - g;
    vec3 i1 = i0 + min(g, l.zxy);
    vec3 i2 = i0 + max(g, l.zxy);
    vec3 i3 = i0 + vec3(1.0);

    vec3 x0 = x - Mi * i0;
    vec3 x1 = x - Mi * i1;
    vec3 x2 = x - Mi * i2;
    vec3 x3 = x - Mi * i3;

    vec4 hash =
        permute(permute(permute(vec4(i0.z, i1.z, i2.z, i3.z)) + vec4(i0.y, i1.y, i2.y, i3.y)) +
                vec4(i0.x, i1.x, i2.x, i3.x));

    vec4 theta = hash * 3.883222077;              // 2 pi / golden ratio
    vec4 sz = hash * -0.006920415 + 0.996539792;  // 1 - (hash + 0.5) * 2 / 289
    vec4 sz_prime = sqrt(1.0 - sz * sz);
    vec4 gx = cos(theta) * sz_prime;
    vec4 gy = sin(theta) * sz_prime;
    vec4 gz = sz;

    vec3 g0 = vec3(gx.x, gy.x, gz.x);
    vec3 g1 = vec3(gx.y, gy.y, gz.y);
    vec3 g2 = vec3(gx.z, gy.z, gz.z);
    vec3 g3 = vec3(gx.w, gy.w, gz.w);

    vec4 w = max(0.5 - vec4(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3)), 0.0);
    vec4 w2 = w * w;
    vec4 w3 = w2 * w;
    vec4 gdotx = vec4(dot(g0, x0), dot(g1, x1), dot(g2, x2), dot(g3, x3));
    float n = dot(w3, gdotx);

    vec4 dw = -6.0 * w2 * gdotx;
    gradient = 39.5 * (w3.x * g0 + dw.x * x0 + w3.y * g1 + dw.y * x1 + w3.z * g2 + dw.z * x2 +
                       w3.w * g3 + dw.w * x3);
    return 39.5 * n;
}

float noise3(vec3 x) {
    vec3 gradient;
    return psrdnoise(x, gradient);
}

// Positive inside: r - |p - c|.
float sd_circle(vec2 p, vec2 c, float r) {
    return r - length(p - c);
}

float fire_alpha(vec2 p, float time, float seed, float stretch, float gain) {
    float n = 0.15 * gain * noise3(vec3(8.0 * p.x, 4.0 * p.y + 8.0 * time, time + seed));
    float flame = sd_circle(vec2(p.x, p.y / (2.0 + stretch)), vec2(0.0), 0.1 + 0.05 * stretch);
    float base = sd_circle(p, vec2(0.0), 0.5);
    return clamp((flame + n) * (1.0 - smoothstep(-0.25, 0.75, p.y)) +
                     sqrt(max(base, 0.0)) * smoothstep(-0.25, 0.5, p.y),
                 0.0, 1.0) *
           2.0;
}

// A noisy teardrop of radius r at `position`, its upper half drawn out, with a soft glow.
float ember_alpha(vec2 p, vec2 position, float r, float t, float strength, float seed, float time) {
    vec2 q = p - position;
    if (dot(q, q) > 49.0 * r * r) {
        return 0.0;
    }
    vec2 s = vec2(q.x, q.y < 0.0 ? q.y / 2.2 : q.y);
    float sd =
        r - length(s) +
        0.35 * r *
            noise3(vec3(0.8 * q.x / r + 7.0 * seed, 0.5 * q.y / r + 3.0 * time, time + seed));
    return max(clamp(sd / r, 0.0, 1.0), 0.3 * exp(-dot(q, q) / (10.0 * r * r))) *
           (0.45 + 0.6 * (1.0 - t)) * strength;
}

float unlock_env(float a) {
    return smoothstep(0.0, 0.5, a) * (1.0 - smoothstep(1.0, 2.2, a));
}

// Where an ember t of the way through its flight is, starting at `from`.
vec2 ember_flight(vec2 from, float t, float rise, float spread) {
    return from + vec2(spread * t, -rise);
}

void main() {
    vec2 uv = drelvane_uv(in_tex);
    float flare = sin(clamp(event.z / 1.5, 0.0, 1.0) * PI);
    float time = 0.5 * dim.w;

    float alpha = fire_alpha(uv - vec2(0.0, 0.3), time, 0.0, flare, 1.0 + 0.6 * flare);

    for (int i = 0; i < 40; ++i) {
        float fi = float(i);
        float h1 = hash21(vec2(fi, 1.7));
        float h2 = hash21(vec2(fi, 5.3));
        float period = 2.6 + 2.4 * h2;
        float cycles = dim.w / period + 13.0 * h1;
        float t = fract(cycles);
        float cycle = floor(cycles);
        if (hash21(vec2(fi, cycle + 3.0)) > 0.12 + 0.88 * unlock_env(event.z - t * period)) {
            continue;
        }
        vec2 from = vec2(0.32 * (2.0 * hash21(vec2(fi, cycle + 11.0)) - 1.0), 0.35);
        float rise = 1.1 * pow(t, 0.75) * (0.7 + 0.6 * h2);
        vec2 at =
            ember_flight(from, t, rise, 0.0) + vec2(0.08 * sin(2.0 * rise + 6.0 * h1) * rise, 0.0);
        float r = (0.007 + 0.008 * h2) * (1.0 - 0.5 * t);
        float fade = smoothstep(0.0, 0.06, t) * (1.0 - t);
        float flicker = 0.8 + 0.2 * sin(dim.w * (9.0 + 9.0 * h1) + 3.0 * fi);
        alpha = max(alpha, ember_alpha(uv, at, r, t, fade * flicker, fi, time));
    }

    int slots = drelvane_ripple_slots();
    for (int s = 0; s < slots; ++s) {
        vec4 tap = ripples[s];
        if (!drelvane_is_tap(tap)) {
            continue;
        }
        vec2 from = drelvane_norm_to_uv(tap.xy);
        for (int k = 0; k < 10; ++k) {
            float fk = float(k);
            float h1 = hash21(vec2(fk + 0.5, float(s) + 21.0));
            float h2 = hash21(vec2(fk + 0.5, float(s) + 43.0));
            float t = tap.z / (1.1 + 1.1 * h2);
            if (t >= 1.0) {
                continue;
            }
            vec2 at = ember_flight(from, t, 0.5 * pow(t, 0.7) * (0.6 + 0.8 * h2), 0.3 * (h1 - 0.5));
            float r = (0.007 + 0.008 * h2) * (1.0 - 0.5 * t);
            float fade = smoothstep(0.0, 0.06, t) * (1.0 - t);
            alpha = max(alpha, ember_alpha(uv, at, r, t, fade, fk + 60.0, time));
        }
    }

    float held = smoothstep(0.0, 1.0, drelvane_touch_energy()) * smoothstep(0.1, 0.5, extra.w);
    if (held > 0.02) {
        vec2 from = drelvane_touch_uv();
        for (int k = 0; k < 7; ++k) {
            float fk = float(k);
            float on = clamp((held - hash21(vec2(fk, 91.0))) * 6.0, 0.0, 1.0);
            if (on <= 0.0) {
                continue;
            }
            float h1 = hash21(vec2(fk, 97.0));
            float h2 = hash21(vec2(fk, 113.0));
            float t = fract(dim.w / (1.1 + 1.1 * h2) + h1);
            vec2 at = ember_flight(from, t, 0.5 * pow(t, 0.7) * (0.6 + 0.8 * h2), 0.3 * (h1 - 0.5));
            float r = (0.007 + 0.008 * h2) * (1.0 - 0.5 * t);
            float fade = smoothstep(0.0, 0.06, t) * (1.0 - t);
            alpha = max(alpha, ember_alpha(uv, at, r, t, fade * on, fk + 80.0, time));
        }
    }

    float a = clamp(alpha, 0.0, 1.0);
    vec3 col = mix(vec3(0.01, 0.005, 0.005), vec3(0.45, 0.05, 0.02), smoothstep(0.0, 0.15, a));
    col = mix(col, vec3(0.95, 0.25, 0.05), smoothstep(0.15, 0.4, a));
    col = mix(col, vec3(1.0, 0.55, 0.1), smoothstep(0.4, 0.65, a));
    col = mix(col, vec3(1.0, 0.85, 0.4), smoothstep(0.65, 0.85, a));
    col = mix(col, vec3(1.0, 0.98, 0.9), smoothstep(0.85, 1.0, a));

    col *= mix(0.6, 1.0, clamp(event.w, 0.0, 1.0));
    out_col = vec4(col, 1.0);
}
