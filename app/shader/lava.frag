#version 450
#extension GL_GOOGLE_include_directive : require

// Slow molten rock: a domain-warped noise field ramped from black crust to glowing orange; a
// held press and taps heat the rock under the pointer, and an unlock flares it and pushes the
// flow on.
#include "drelvane.glsl"

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;

const float PI = 3.14159265359;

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

float fbm(vec3 p) {
    float v = 0.0;
    float a = 0.5;
    vec3 gradient;
    for (int i = 0; i < 8; ++i) {
        v += a * psrdnoise(p, gradient);
        p *= 2.0;
        a *= 0.5;
    }
    return v;
}

float pattern(vec3 p) {
    vec3 q = vec3(fbm(p), fbm(p + vec3(3.7, 1.3, 8.2)), p.z);
    return fbm(p + 3.0 * q);
}

void main() {
    vec2 uv = drelvane_uv(in_tex);

    vec2 td = uv - drelvane_touch_uv();
    float heat = exp(-4.0 * dot(td, td)) * drelvane_touch_energy() * smoothstep(0.1, 0.5, extra.w);
    int slots = drelvane_ripple_slots();
    for (int i = 0; i < slots; ++i) {
        vec4 tap = ripples[i];
        if (drelvane_is_tap(tap)) {
            vec2 d = uv - drelvane_norm_to_uv(tap.xy);
            heat += exp(-dot(d, d) * 4.0 / (1.0 + 1.2 * tap.z)) * smoothstep(0.0, 0.12, tap.z) *
                    (1.0 - smoothstep(0.2, 0.8, tap.z));
        }
    }

    float time = 0.01 * dim.w + 0.05 * dim.z;
    float flare = sin(clamp(event.z / 1.8, 0.0, 1.0) * PI);

    float n = pattern(vec3(0.25 * uv, time));
    // Squared by multiplication: pow of a negative base has no defined value.
    float lifted = (n + 1.0) / 2.0;
    n = smoothstep(0.1, 0.5, lifted * lifted);

    vec3 col = mix(vec3(0.0), vec3(0.001, 0.0005, 0.0005), smoothstep(0.0, 0.25, n));
    col = mix(col, vec3(0.35, 0.0, 0.0), smoothstep(0.25, 0.5, n));
    col = mix(col, vec3(0.8, 0.05, 0.0), smoothstep(0.5, 0.9, n));
    col = mix(col, vec3(1.0, 0.3, 0.0), smoothstep(0.9, 1.0, n));
    col *= 1.0 + 7.0 * heat + 0.7 * flare;
    col += vec3(0.9, 0.24, 0.02) * heat * n * 0.45;

    col *= mix(0.64, 1.0, clamp(event.w, 0.0, 1.0));
    col = pow(col, vec3(0.45454547));
    out_col = vec4(col, 1.0);
}
