#version 450
#extension GL_GOOGLE_include_directive : require

// Three glowing jellyfish rising through deep water with light shafts, plankton and drifting
// spores; the jellyfish nearest a held press glows, taps send rings and motes, and an unlock
// sends a wave up that swells the bells.
#include "drelvane.glsl"

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;

const float PI = 3.14159265359;

float sq(float x) {
    return x * x;
}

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
        p = p * 2.03 + vec2(4.1, 1.9);
        a *= 0.5;
    }
    return v;
}

// Two layers of tiny twinkling dots, one in ten cells.
vec3 plankton(vec2 uv, float aspect, float t) {
    vec3 col = vec3(0.0);
    for (int l = 0; l < 2; ++l) {
        float fl = float(l);
        vec2 g = uv * vec2(aspect, 1.0) * (16.0 + 12.0 * fl) + vec2(9.0 * fl, t * (0.2 + 0.1 * fl));
        vec2 cell = floor(g);
        float h = hash21(cell);
        if (h < 0.9) {
            continue;
        }
        vec2 at = 0.5 + 0.5 * (vec2(hash21(cell + 3.1), hash21(cell + 5.7)) - 0.5);
        float d = length(fract(g) - at);
        float twinkle = 0.5 + 0.5 * sin(1.6 * t + 20.0 * h);
        col +=
            vec3(0.25, 0.65, 0.7) * (0.5 - 0.15 * fl) * (1.0 - smoothstep(0.0, 0.06, d)) * twinkle;
    }
    return col;
}

// Six bright motes drifting slowly upwards and swaying.
vec3 spores(vec2 uv, float wide, float t) {
    vec3 col = vec3(0.0);
    for (int i = 0; i < 6; ++i) {
        float h = hash21(vec2(float(i), 7.7));
        float h2 = hash21(vec2(float(i), 13.1));
        vec2 p = vec2((2.0 * h - 1.0) * wide, 3.8 * h2 - 1.9);
        p.y = mod(p.y - 0.035 * t + 1.9, 3.8) - 1.9;
        p.x += 0.08 * sin(0.4 * t + 18.0 * h);
        vec2 d = uv - p;
        float d2 = dot(d, d);
        col += vec3(0.75, 0.95, 1.0) * exp(-1800.0 * d2) * 0.9;
        col += vec3(0.3, 0.7, 0.9) * exp(-60.0 * d2) * 0.07;
    }
    return col;
}

// A soft glow where the tap landed and eighteen motes spiralling out of it and sinking.
vec3 tap_motes(vec2 uv, vec2 c, float age, float seed, float t) {
    vec2 dc = uv - c;
    vec3 col = vec3(0.2, 0.7, 0.85) * exp(-30.0 * dot(dc, dc)) * exp(-3.0 * age) * 0.3;
    float life = smoothstep(0.0, 0.12, age) * (1.0 - smoothstep(1.2, 3.1, age));
    if (life <= 0.0) {
        return col;
    }
    for (int i = 0; i < 18; ++i) {
        float fi = float(i);
        float h = hash21(vec2(fi, seed));
        float h2 = hash21(vec2(fi + 31.0, seed));
        float angle = 2.39996 * fi + h + age * (0.5 + 0.5 * h2);
        float radius = (1.0 - exp(-1.8 * age)) * (0.16 + 0.34 * h);
        vec2 pos = c + radius * vec2(cos(angle), sin(angle)) + vec2(0.0, (0.04 + 0.05 * h2) * age);
        vec2 d = uv - pos;
        float d2 = dot(d, d);
        vec3 tint = mix(vec3(0.45, 0.95, 1.0), vec3(0.78, 0.68, 1.0), h2);
        col += tint * (1.2 * exp(-7000.0 * d2) + 0.14 * exp(-500.0 * d2)) *
               (0.55 + 0.45 * sin(12.0 * t + 2.1 * fi)) * life;
    }
    return col;
}

// One thin line hanging from the bell at x0, waved more towards its tip; u runs 0..1 down it.
float strand(vec2 q, float x0, float len, float width0, float width1, float wave, float fade) {
    float u = (-0.05 - q.y) / len;
    if (u < 0.0 || u > 1.0) {
        return 0.0;
    }
    float width = width0 + width1 * (1.0 - u);
    float dx = q.x - (x0 + wave);
    return exp(-sq(dx / width)) * pow(1.0 - u, fade) * smoothstep(0.0, 0.04, u);
}

void main() {
    vec2 uv = drelvane_uv(in_tex);
    float aspect = dim.x / max(dim.y, 1.0);
    float b = max(1.0, 1.0 / aspect);
    float t = 0.32 * dim.w;

    vec3 col = mix(vec3(0.0, 0.055, 0.095), vec3(0.0, 0.006, 0.02), smoothstep(-1.9, 1.9, uv.y));
    col += vec3(0.0, 0.03, 0.05) * fbm(1.4 * uv + vec2(0.06 * t, 0.1 * t));
    float shaft_fade = 1.0 - smoothstep(-1.9, 1.7, uv.y);
    for (int i = 0; i < 4; ++i) {
        float fi = float(i);
        float x = 0.55 * (fi - 1.5) + 0.22 * sin(0.7 * uv.y + 0.25 * t + 1.7 * fi);
        col += vec3(0.1, 0.35, 0.42) * exp(-sq(uv.x - x) * (4.5 + fi)) * 0.07 * shaft_fade;
    }
    col += plankton(uv, aspect, t);
    col += spores(uv, max(aspect, 1.0), t);

    const vec2 kBase[3] = vec2[3](vec2(-0.42, -0.32), vec2(0.58, 0.28), vec2(0.02, 0.92));
    const float kScale[3] = float[3](0.44, 0.28, 0.18);
    const float kPhase[3] = float[3](0.0, 2.3, 4.6);
    const vec3 kTint[3] =
        vec3[3](vec3(0.78, 0.9, 1.0), vec3(0.84, 0.74, 1.0), vec3(0.62, 0.95, 0.95));
    const float kRate[3] = float[3](0.042, 0.034, 0.026);
    const float kStart[3] = float[3](0.45, 0.15, 0.75);

    vec2 centres[3];
    for (int j = 0; j < 3; ++j) {
        float swim = t * kRate[j] + kStart[j] + 0.012 * sin(1.6 * t + kPhase[j]);
        float lane = hash21(vec2(floor(swim), kPhase[j] + 1.0)) - 0.5;
        centres[j] = vec2(0.6 * kBase[j].x + 0.5 * lane,
                          mix(b + 1.6 * kScale[j], -b - 2.7 * kScale[j], fract(swim)));
    }

    vec2 pointer = drelvane_touch_uv();
    float closest = 1e9;
    for (int j = 0; j < 3; ++j) {
        closest = min(closest, length(centres[j] - pointer));
    }
    float press = drelvane_touch_energy() * smoothstep(0.0, 0.18, extra.w);
    float wave_u = clamp(event.z / 2.0, 0.0, 1.0);
    float wave_at = mix(1.0, -1.2, smoothstep(0.0, 1.0, wave_u));
    float wave_strength = sin(wave_u * PI);
    int slots = drelvane_ripple_slots();

    for (int j = 0; j < 3; ++j) {
        float fj = float(j);
        float scale = kScale[j];
        float phase = kPhase[j];
        vec2 c = centres[j];

        float glow = (1.0 - smoothstep(closest, closest + 0.22, length(c - pointer))) * press;
        for (int i = 0; i < slots; ++i) {
            vec4 tap = ripples[i];
            if (drelvane_is_tap(tap)) {
                float reach = length(c - drelvane_norm_to_uv(tap.xy)) - 0.9 * tap.z;
                glow += exp(-16.0 * reach * reach) * exp(-0.7 * tap.z);
            }
        }
        float wave = exp(-sq((c.y - wave_at) / 0.3)) * wave_strength;
        c.y -= 0.05 * wave;
        c += vec2(0.1 * sin(0.26 * t + phase), 0.08 * cos(0.19 * t + 1.3 * phase));

        vec2 q = (uv - c) / scale;
        q.y = -q.y;
        // Nothing of this jellyfish reaches a fragment this far away.
        if (abs(q.x) > 3.0 || q.y > 3.0 || q.y < -3.2) {
            continue;
        }
        vec3 jc = kTint[j] * (1.0 + 0.85 * glow + 0.6 * wave);
        col += jc * exp(-0.9 * dot(q, q)) * 0.06;

        float beat = sin(1.6 * t + phase);
        q.x /= 1.0 + 0.07 * beat + 0.12 * glow + 0.09 * wave;
        q.y /= 0.94 + 0.06 * sin(1.6 * t + phase + 1.0);
        float len = length(vec2(q.x / 0.6, q.y / 0.62));
        float rim =
            -0.08 + 0.055 * cos(8.0 * q.x + 0.7 * t + phase) + 0.02 * cos(17.0 * q.x - 0.5 * t);
        float bell = smoothstep(rim - 0.18, rim + 0.04, q.y) * (1.0 - smoothstep(0.93, 1.03, len));
        if (bell > 0.0) {
            float shade = 0.04 + 0.12 * smoothstep(0.2, 1.0, len);
            float edge = exp(-700.0 * sq(len - 1.0)) * smoothstep(rim, rim + 0.06, q.y) *
                         (1.0 - smoothstep(0.82, 0.9, q.y));
            shade = mix(shade, 1.0, 0.65 * edge);
            // The ribs meet at one point, which has no angle of its own.
            vec2 from_hub = vec2(q.x, q.y + 0.1);
            float angle = dot(from_hub, from_hub) > 0.0 ? atan(from_hub.x, from_hub.y) : 0.0;
            shade += 0.1 * pow(0.5 + 0.5 * cos(14.0 * angle + 3.0 * phase), 10.0);
            vec2 to_core = q - vec2(0.0, 0.24);
            shade += exp(-16.0 * dot(to_core, to_core)) * 0.55;
            vec2 to_light = q - vec2(-0.2, 0.4);
            col +=
                (jc * shade + vec3(0.9, 1.0, 1.0) * exp(-55.0 * dot(to_light, to_light)) * 0.25) *
                bell;
        }

        if (q.y <= 0.2 && q.y >= -2.6 && abs(q.x) <= 0.95) {
            float lines = 0.0;
            for (int k = 0; k < 11; ++k) {
                float fk = float(k);
                float len_k = 1.5 + 0.8 * hash21(vec2(fk, phase + 3.0));
                float u = clamp((-0.05 - q.y) / len_k, 0.0, 1.0);
                float wave_k = 0.18 * sin(6.5 * u + 1.7 * t + 1.7 * fj + phase) * u +
                               0.045 * sin(16.0 * u - 1.2 * t + 2.6 * fj + phase + fk) * u;
                lines += strand(q, mix(-0.52, 0.52, fk / 10.0), len_k, 0.011, 0.017, wave_k, 1.6);
            }
            for (int k = 0; k < 4; ++k) {
                float fk = float(k);
                float u = clamp((-0.05 - q.y) / 1.7, 0.0, 1.0);
                float sway = 0.05 * sin(3.0 * u + 0.8 * t + fk + phase) * u;
                float width_u = 0.045 * (1.0 - 0.4 * u);
                lines += 0.7 * strand(q, 0.12 * (fk - 1.5), 1.7, width_u, 0.0, sway, 1.5);
            }
            col += jc * lines * 0.35;
        }
    }

    for (int i = 0; i < slots; ++i) {
        vec4 tap = ripples[i];
        if (drelvane_is_tap(tap)) {
            col += tap_motes(uv, drelvane_norm_to_uv(tap.xy), tap.z, float(i) + 0.37, t);
        }
    }

    col *= 0.68 + 0.32 * (1.0 - smoothstep(0.1, 1.9, length(uv * vec2(0.8, 0.62))));
    col *= mix(0.6, 1.0, clamp(event.w, 0.0, 1.0));
    col += (hash21(gl_FragCoord.xy) - 0.5) / 255.0;
    out_col = vec4(col, 1.0);
}
