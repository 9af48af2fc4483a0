#version 450
#extension GL_GOOGLE_include_directive : require

// The dark, leafy night behind the fireflies: a green glow low on the left, seven soft lights,
// leaves darkening the edges; the sky warms after an unlock and the pointer adds a faint light.
#include "drelvane.glsl"

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;

float hash21(vec2 p) {
    p = fract(p * vec2(123.34, 345.45));
    p += dot(p, p + 34.345);
    return fract(p.x * p.y);
}

float noise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    float a = hash21(i);
    float b = hash21(i + vec2(1.0, 0.0));
    float c = hash21(i + vec2(0.0, 1.0));
    float d = hash21(i + vec2(1.0, 1.0));
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

float fbm(vec2 p) {
    float v = 0.0;
    float a = 0.5;
    for (int i = 0; i < 4; ++i) {
        v += a * noise(p);
        p = p * 2.04 + vec2(1.7, 6.1);
        a *= 0.5;
    }
    return v;
}

void main() {
    vec2 uv = drelvane_uv(in_tex);
    float t = dim.w * 0.08;
    float un = drelvane_unlock_amount();
    vec2 tp = drelvane_touch_uv();

    vec3 night =
        mix(vec3(0.01, 0.018, 0.012), vec3(0.028, 0.05, 0.026), 1.0 - smoothstep(-1.2, 1.2, uv.y));
    vec3 dawn =
        mix(vec3(0.04, 0.06, 0.04), vec3(0.32, 0.22, 0.1), 1.0 - smoothstep(-1.3, 1.2, uv.y));
    vec3 col = mix(night, dawn, 0.55 * un);

    col += vec3(0.12, 0.22, 0.1) * exp(-1.8 * length(uv - vec2(-0.5, -0.75))) * (0.35 + 0.35 * un);

    for (int i = 0; i < 7; ++i) {
        float fi = float(i);
        vec2 c = vec2(mix(-1.3, 1.3, hash21(vec2(2.1 * fi, 3.7))),
                      mix(-1.2, 1.3, hash21(vec2(4.3 * fi, 8.1))));
        float d = length(uv - c);
        col += vec3(0.1, 0.18, 0.05) * exp(-d * d * (24.0 + 4.0 * fi)) * (0.4 + 0.25 * sin(t + fi));
    }

    float edge = smoothstep(0.7, 1.5, abs(uv.x)) + smoothstep(0.75, 1.55, abs(uv.y));
    float leaves = smoothstep(0.52, 0.82, fbm(uv * 3.2 + vec2(0.02 * t, 0.0)));
    col = mix(col, vec3(0.004, 0.012, 0.006), clamp(edge * leaves, 0.0, 0.85));

    vec2 to_touch = uv - tp;
    col += vec3(0.12, 0.2, 0.06) * exp(-3.0 * dot(to_touch, to_touch)) * drelvane_touch_energy() *
           0.35;

    col *= 0.82 + 0.18 * (1.0 - smoothstep(0.15, 1.8, length(uv)));
    col += (hash21(gl_FragCoord.xy) - 0.5) / 255.0;
    out_col = vec4(col, 1.0);
}
