#version 450
#extension GL_GOOGLE_include_directive : require

// A ring of plasma with tendrils and strands; taps strike lightning from the ring, a held press
// keeps an arc on the pointer, and an unlock makes the ring burst outwards.
#include "drelvane.glsl"

// The renderer's frame-set texture slot; declared so the layout matches, never sampled.
layout(set = 0, binding = 1) uniform sampler2D tex_sampler;

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;

const float PI = 3.14159265359;

float sq(float x) {
    return x * x;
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

float plasma_noise(vec3 p) {
    vec3 gradient;
    return psrdnoise(p, gradient);
}

// A jagged line from a towards b, grown to `reach` (0..1 of the way).
float bolt(vec2 p, vec2 a, vec2 b, float seed, float time, float reach, float amplitude) {
    vec2 ab = b - a;
    float len = length(ab);
    if (len < 1e-4) {
        return 0.0;
    }
    float u = dot(p - a, ab) / (len * len);
    float margin = 0.12 / len;
    if (u < -margin || u > reach + margin) {
        return 0.0;
    }
    vec2 side = vec2(-ab.y, ab.x) / len;
    float envelope = pow(max(sin(PI * clamp(u, 0.0, 1.0)), 0.0), 0.7);
    float offset = (0.6 * plasma_noise(vec3(7.0 * u * len + seed, 7.0 * time, seed)) +
                    0.25 * plasma_noise(vec3(19.0 * u * len + seed, 13.0 * time, seed + 3.0))) *
                   amplitude * envelope;
    float d = abs(dot(p - a, side) - offset);
    float brightness = 0.0022 / (d + 0.0022) * (1.0 - smoothstep(0.06, 0.25, d));
    brightness *= smoothstep(reach + 0.03, reach - 0.03, u);
    brightness *= smoothstep(-margin, 0.0, u) * (1.0 - smoothstep(1.0, 1.0 + margin, u));
    return brightness;
}

// Lightning from the ring towards `target`, with a fork, a spark where it leaves the ring and a
// flash where it strikes.
vec3 plasma_arc(vec2 uv, vec2 target, float radius, float seed, float time, float reach,
                vec3 palette) {
    float tl = length(target);
    vec2 start = tl > 0.0 ? radius * target / tl : vec2(radius, 0.0);
    float main_bolt = bolt(uv, start, target, seed, time, reach, 0.14);
    float fork = bolt(uv, start, target, seed + 11.0, time * 1.3, reach, 0.26);
    vec3 col = (0.6 * palette + 0.65) * main_bolt * 1.6 + palette * fork * 0.7;
    vec2 from_start = uv - start;
    col += palette * exp(-90.0 * dot(from_start, from_start)) * 0.45;
    if (reach > 0.75) {
        vec2 from_target = uv - target;
        col += (0.5 * palette + 0.5) * exp(-260.0 * dot(from_target, from_target));
    }
    return col;
}

void main() {
    vec2 uv = drelvane_uv(in_tex);

    float time = 0.5 * dim.w;
    float burst = sin(clamp(event.z / 1.4, 0.0, 1.0) * PI);
    float radius = 0.35 + 0.14 * burst;
    vec3 palette =
        0.5 + 0.5 * vec3(cos(2.0 * time + PI * burst), cos(2.0 * time + 2.0 + PI * burst),
                         cos(2.0 * time + 4.0 + PI * burst));
    vec3 alternative = palette.zxy;

    float noise = plasma_noise(vec3(5.0 * uv, time));
    vec2 q = uv + 0.05 * noise * (1.0 + 0.8 * burst);
    float len = length(q);
    float val = abs(len - radius);

    vec3 col = vec3(0.012, 0.009, 0.014);
    col += palette * exp(-2.6 * val) * 0.07;
    col += palette * pow(0.02 / (val + 0.02), 1.4) * 0.8;
    col += mix(palette, vec3(1.0), 0.55) * exp(-2200.0 * val * val) * 1.5;

    // The exact centre has no direction; any fixed one keeps the pixel finite there.
    float ul = length(uv);
    vec2 dir = ul > 0.0 ? uv / ul : vec2(1.0, 0.0);
    float t1 = plasma_noise(vec3(3.0 * dir, 1.5 * time));
    float t2 = plasma_noise(vec3(8.0 * dir, 2.4 * time + 5.0));
    col += palette * sq(max(0.7 * t1 + 0.4 * t2, 0.0)) * exp(-8.0 * max(len - radius, 0.0)) *
           smoothstep(radius - 0.05, radius, len) * 0.9;

    for (int k = 0; k < 3; ++k) {
        float fk = float(k);
        float strand = plasma_noise(vec3(uv * (3.0 + fk), time * (1.3 + 0.35 * fk) + 7.0 * fk));
        float d = abs(length(uv + 0.075 * strand) - radius - 0.022 * (fk - 1.0));
        col += mix(palette, alternative, 0.5 * fk) * 0.0016 / (d + 0.0016) * (0.9 + burst);
    }

    float flicker = 0.75 + 0.25 * sin(55.0 * dim.w);
    int slots = drelvane_ripple_slots();
    for (int i = 0; i < slots; ++i) {
        vec4 r = ripples[i];
        if (!drelvane_is_tap(r) || r.z >= 0.9) {
            continue;
        }
        vec2 tap = drelvane_norm_to_uv(r.xy);
        col +=
            plasma_arc(uv, tap, radius, 3.7 * float(i), time, smoothstep(0.0, 0.14, r.z), palette) *
            (1.0 - smoothstep(0.25, 0.9, r.z)) * flicker;
    }
    float held = drelvane_touch_energy() * smoothstep(0.2, 0.5, extra.w);
    if (held > 0.01) {
        col += plasma_arc(uv, drelvane_touch_uv(), radius, 40.0, time, 1.0, palette) * held;
    }

    col = 1.0 - exp(-1.5 * col);
    col *= mix(0.64, 1.0, clamp(event.w, 0.0, 1.0));
    out_col = vec4(col, 1.0);
}
