#version 450
#extension GL_GOOGLE_include_directive : require

// Dark ink clouds curling through pale water; a held press stirs a vortex and drips ink under
// the pointer, taps drop spreading clouds, and an unlock darkens the water for a moment.
#include "drelvane.glsl"

layout(set = 1, binding = 1) uniform sampler2D noise_tex;

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;

const float PI = 3.14159265359;

float hash21(vec2 p) {
    vec3 p3 = fract(vec3(p.x, p.y, p.x) * 0.1031);
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.x + p3.y) * p3.z);
}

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
    for (int i = 0; i < 6; ++i) {
        v += a * noise(p);
        p = p * 2.02 + vec2(1.3, 8.7);
        a *= 0.5;
    }
    return v;
}

// A cloud of ink around c, wider as `spread` grows, with a faint teal bloom at its edge.
vec3 ink_drop(vec3 col, vec2 uv, vec2 c, float spread, float strength, float t) {
    vec2 dq = (uv - c) * 3.2 / spread;
    float d2 = dot(dq, dq);
    float drop = exp(-1.1 * d2) * (0.55 + 0.45 * fbm(2.3 * dq + 0.5 * t)) + 0.3 * exp(-0.28 * d2);
    col = mix(col, vec3(0.002, 0.01, 0.026), clamp(drop * strength, 0.0, 0.88));
    return col + vec3(0.05, 0.24, 0.3) * exp(-0.7 * d2) * strength * 0.35;
}

void main() {
    vec2 uv = drelvane_uv(in_tex);
    float t = 0.08 * dim.w;

    vec2 touch_uv = drelvane_touch_uv();
    vec2 td = uv - touch_uv;
    vec2 v = td * exp(-2.5 * dot(td, td)) * drelvane_touch_energy() *
             smoothstep(0.0, 0.18, extra.w) * 0.8;
    vec2 p = 1.7 * uv + v;

    vec2 q = vec2(fbm(p + vec2(0.35 * t, -0.2 * t)), fbm(p + vec2(5.2, 1.3) - 0.3 * t));
    vec2 r = vec2(fbm(p + 3.0 * q + vec2(1.7, 9.2) + 0.4 * t),
                  fbm(p + 3.0 * q + vec2(8.3, 2.8) - 0.3 * t));
    float ink = fbm(p + 3.5 * r + vec2(-0.1 * t, 0.15 * t));
    float plume = smoothstep(0.24, 0.72, ink);
    // pow has no value for a negative base; the noise keeps ink within 0..1, this keeps it so.
    float filament = pow(max(1.0 - abs(2.0 * ink - 1.0), 0.0), 10.0);

    vec3 water = mix(vec3(0.62, 0.8, 0.86), vec3(0.9, 0.97, 1.0), smoothstep(-1.0, 1.0, uv.y));
    water += vec3(0.05, 0.12, 0.14) * exp(-3.0 * length(uv - vec2(0.2, 0.3)));
    vec3 col = mix(water, vec3(0.004, 0.018, 0.045), plume);
    col += vec3(0.0, 0.12, 0.18) * filament * 0.45;
    col += vec3(0.01, 0.04, 0.08) * exp(-3.0 * length(uv - vec2(-0.2, 0.3))) * 0.3;
    col *= 0.88 + 0.12 * (1.0 - smoothstep(0.2, 1.9, length(uv)));

    int slots = drelvane_ripple_slots();
    for (int i = 0; i < slots; ++i) {
        vec4 tap = ripples[i];
        if (!drelvane_is_tap(tap)) {
            continue;
        }
        float strength = tap.w * (1.0 - smoothstep(2.2, 3.2, tap.z));
        if (strength > 0.0) {
            col = ink_drop(col, uv, drelvane_norm_to_uv(tap.xy), 1.0 + 0.5 * tap.z, strength, t);
        }
    }
    float held = drelvane_touch_energy() * smoothstep(0.15, 0.6, extra.w);
    if (held > 0.001) {
        col = ink_drop(col, uv, touch_uv, 1.0, held, t);
    }

    float boost = sin(clamp(event.z / 1.8, 0.0, 1.0) * PI);
    col = mix(col, vec3(0.002, 0.01, 0.028), 0.28 * boost);
    col = mix(col, vec3(0.002, 0.008, 0.022), 0.55 * boost * smoothstep(0.12, 0.62, ink));
    col += vec3(0.06, 0.24, 0.3) * filament * boost * 0.9;
    col += vec3(0.03, 0.12, 0.16) * smoothstep(0.45, 0.85, fbm(1.8 * p + t)) * boost * 0.4;

    col *= mix(0.64, 1.0, clamp(event.w, 0.0, 1.0));
    col += (hash21(gl_FragCoord.xy) - 0.5) / 255.0;
    out_col = vec4(col, 1.0);
}
