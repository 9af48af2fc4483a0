#version 450
#extension GL_GOOGLE_include_directive : require

// Light on a pool floor: two drifting webs of caustics; ripples bend the light and add their
// rings, and an unlock sweeps a bright crest from the top edge to the bottom.
#include "drelvane.glsl"

layout(set = 1, binding = 1) uniform sampler2D noise_tex;

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;

float sq(float x) {
    return x * x;
}

float hash21(vec2 p) {
    vec3 p3 = fract(vec3(p.x, p.y, p.x) * 0.1031);
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.x + p3.y) * p3.z);
}

// Value noise from the texture's R channel; the linear filter blends the four texels.
float tex_noise2(vec2 x) {
    vec2 i = mod(floor(x), 256.0);
    vec2 f = fract(x);
    f = f * f * (3.0 - 2.0 * f);
    // The lookup is kept inside the texture: the same texels as reading across the repeating
    // edge, without a seam where a driver's wrap-around filtering is not exact.
    vec2 c = i + f + 0.5;
    c -= 256.0 * step(256.0, c);
    return textureLod(noise_tex, c / 256.0, 0.0).r;
}

float noise(vec2 p) {
    return tex_noise2(p);
}

float fbm(vec2 p) {
    float v = 0.0;
    float a = 0.5;
    for (int i = 0; i < 4; ++i) {
        v += a * noise(p);
        p = p * 2.03 + vec2(3.1, 1.7);
        a *= 0.5;
    }
    return v;
}

// Two crossed sine sheets warped by noise: bright where they cancel, the thin lines of a web.
float caustic_layer(vec2 p, float t, float f, float s) {
    vec2 drift = vec2(fbm(0.9 * p + vec2(0.35 * t, s)), fbm(0.9 * p + vec2(s, -0.3 * t))) - 0.5;
    vec2 q = p + 1.5 * drift;
    float a = sin(q.x * f + 7.0 * drift.y + 1.15 * t + s);
    float b = sin(0.92 * q.y * f - 6.0 * drift.x - 0.95 * t);
    float web = pow(1.0 - clamp(abs(a + b) / 2.0, 0.0, 1.0), 7.0);
    float fine = sin(1.9 * q.x * f + 1.35 * q.y * f + 9.0 * drift.x + 1.6 * t);
    float detail = pow(1.0 - clamp(abs(fine) / 2.0, 0.0, 1.0), 9.0);
    return web + 0.3 * detail;
}

void main() {
    vec2 uv = drelvane_uv(in_tex);
    float aspect = dim.x / max(dim.y, 1.0);
    float b = max(1.0, 1.0 / aspect);
    float t = 0.34 * dim.w;

    float u = clamp(event.z / 2.6, 0.0, 1.0);
    float beam = smoothstep(0.0, 0.08, u) * (1.0 - smoothstep(0.55, 1.0, u));
    float front = mix(-b - 0.2, b + 0.6, 1.0 - sq(1.0 - u));
    float crest = exp(-sq((uv.y - front) / 0.38)) * beam;

    float height = drelvane_ripple_height(uv);
    vec2 gradient = drelvane_ripple_gradient(uv);
    vec2 p = 2.1 * uv + 1.8 * gradient + vec2(0.0, 0.35 * crest);

    float c1 = caustic_layer(p, t, 3.1, 0.0);
    float c2 = caustic_layer(1.6 * p + vec2(4.3, -2.8), 1.2 * t, 2.6, 2.7);

    vec3 col = mix(vec3(0.0, 0.012, 0.03), vec3(0.0, 0.075, 0.14), smoothstep(-1.2, 1.2, uv.y));
    col += vec3(0.08, 0.8, 0.9) * c1 * 0.75;
    col += vec3(0.15, 0.5, 1.0) * c2 * 0.35;
    col += vec3(0.0, 0.1, 0.14) * sq(c1 + 0.5 * c2) * 0.35;
    col *= 0.55 + 0.45 * (1.0 - smoothstep(0.1, 1.9, length(uv)));
    col += vec3(0.16, 0.8, 0.95) * abs(height) * 0.35;
    col += vec3(1.0, 0.93, 0.72) * (c1 + 0.6 * c2) * crest * 1.5;

    col *= mix(0.6, 1.0, clamp(event.w, 0.0, 1.0));
    col += (hash21(gl_FragCoord.xy) - 0.5) / 255.0;
    out_col = vec4(col, 1.0);
}
