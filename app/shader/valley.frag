#version 450
#extension GL_GOOGLE_include_directive : require

// A flat-coloured landscape: sky, sun and drifting clouds over three ridges, rows of swaying
// trees, meadow, hills and bushes. An unlock raises the sun, a held press stirs the trees under
// the pointer and each tap sends a flock of birds up and away.
#include "drelvane.glsl"

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;

const float PI = 3.14159265359;

float hash21(vec2 p) {
    vec3 p3 = fract(vec3(p.x, p.y, p.x) * 0.1031);
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.x + p3.y) * p3.z);
}

float sq(float x) {
    return x * x;
}

float pulse(float a, float rise, float fall) {
    return smoothstep(0.0, rise, a) * (1.0 - smoothstep(rise, fall, a));
}

float held_amount() {
    return drelvane_touch_energy() * smoothstep(0.1, 0.6, extra.w);
}

float hill(float x, float f, float s) {
    return 0.5 * sin(f * x + s) + 0.28 * sin(2.1 * f * x + 1.7 * s) +
           0.12 * sin(4.3 * f * x + 2.9 * s);
}

// Three lumps over a flat base, in units of the cloud's width; y grows downwards.
float cloud_alpha(vec2 q, float seed, float t, float aa) {
    vec2 l1 = q - vec2(-0.42, 0.0);
    vec2 l2 = q - vec2(0.02, -0.1);
    vec2 l3 = q - vec2(0.42, 0.02);
    float lumps = exp(-dot(l1, l1) / 0.07) + exp(-dot(l2, l2) / 0.1) + exp(-dot(l3, l3) / 0.06);
    lumps += 0.05 * sin(9.0 * q.x + 3.0 * seed + 0.3 * t);
    float body = smoothstep(0.55 - aa, 0.55 + aa, lumps);
    return body * smoothstep(0.1 + aa, 0.1 - aa, q.y);
}

// Two wings from the body at p; flap 0 folds them down, 1 lifts them.
float bird(vec2 p, float span, float flap, float aa) {
    vec2 q = vec2(abs(p.x), p.y);
    vec2 tip = vec2(span, -(flap - 0.45) * span * 1.4);
    vec2 elbow = vec2(0.5 * span, -0.18 * span);
    float h1 = clamp(dot(q, elbow) / dot(elbow, elbow), 0.0, 1.0);
    vec2 wing = tip - elbow;
    float h2 = clamp(dot(q - elbow, wing) / max(dot(wing, wing), 1e-8), 0.0, 1.0);
    float d = min(length(q - elbow * h1), length(q - elbow - wing * h2));
    return smoothstep(0.004 + aa, 0.004 - aa, d);
}

float meadow_line(float x, float b) {
    return (0.5 + 0.035 * hill(x, 2.2, 4.0)) * b;
}

void main() {
    vec2 uv = drelvane_uv(in_tex);
    float aspect = dim.x / max(dim.y, 1.0);
    float b = max(1.0, 1.0 / aspect);
    float t = dim.w;
    float a = event.z;
    float held = held_amount();
    vec2 tp = drelvane_touch_uv();
    float aa = 1.2 * max(fwidth(uv.y), 0.0001);
    float v = uv.y / b;

    // Sky and sun.
    float sunrise = pulse(a, 0.9, 3.4);
    vec3 col = mix(vec3(0.12, 0.55, 1.0), vec3(0.4, 0.85, 0.98), smoothstep(-1.0, 0.2, v));
    col = mix(col, vec3(1.0, 0.78, 0.6), 0.45 * sunrise * smoothstep(-0.35, 0.2, v));
    vec2 sun = vec2(0.06, 0.06 * b - 0.2 * sunrise);
    vec2 to_sun = uv - sun;
    float d = length(to_sun);
    float angle = d > 0.0 ? atan(to_sun.y, to_sun.x) : 0.0;
    col += vec3(1.0, 0.95, 0.8) * exp(-3.0 * d) * (0.22 + 0.3 * sunrise);
    col += vec3(1.0, 0.95, 0.8) * smoothstep(0.55, 0.72, 0.5 + 0.5 * sin(14.0 * angle + 0.1 * t)) *
           exp(-1.2 * d) * sunrise * 0.2;
    vec3 disc = mix(vec3(1.0, 0.99, 0.92), vec3(0.88, 0.98, 0.96), smoothstep(0.0, 0.2, d));
    col = mix(col, disc, smoothstep(0.2 + aa, 0.2 - aa, d));

    // Clouds drifting right, wrapping over the width plus their own size.
    float span = 2.0 * max(1.0, aspect) + 1.6;
    vec3 cloud_col = mix(vec3(0.75, 0.92, 1.0), vec3(1.0, 0.9, 0.82), 0.7 * sunrise);
    for (int i = 0; i < 4; ++i) {
        float fi = float(i);
        float h = hash21(vec2(fi, 3.7));
        float cx = mod(h * span + (0.008 + 0.004 * fi) * t, span) - 0.5 * span;
        float cy = mix(-0.8, 0.05, (fi + 0.5 * h) / 3.5) * b;
        float w = 0.42 + 0.2 * hash21(vec2(fi, 8.1));
        float alpha = cloud_alpha((uv - vec2(cx, cy)) / w, h, t, aa / w);
        col = mix(col, cloud_col, 0.62 * alpha);
    }

    // Three ridges, far to near.
    const vec3 ridge_top[3] =
        vec3[3](vec3(0.15, 0.3, 0.72), vec3(0.1, 0.17, 0.56), vec3(0.11, 0.13, 0.5));
    const float ridge_base[3] = float[3](0.02, 0.15, 0.3);
    const float ridge_amp[3] = float[3](0.22, 0.18, 0.12);
    const float ridge_f[3] = float[3](1.6, 2.3, 3.1);
    const float ridge_seed[3] = float[3](0.7, 3.4, 6.1);
    for (int i = 0; i < 3; ++i) {
        float x = uv.x + 0.04 * sin(0.04 * t) * float(i + 1);
        float surface = (ridge_base[i] + ridge_amp[i] * hill(x, ridge_f[i], ridge_seed[i])) * b;
        float depth = uv.y - surface;
        vec3 ridge = mix(ridge_top[i], vec3(0.05, 0.62, 0.77), clamp(depth / (0.42 * b), 0.0, 1.0));
        ridge += vec3(1.0, 0.62, 0.35) * exp(-40.0 * max(depth, 0.0)) * sunrise * 0.4;
        col = mix(col, ridge, smoothstep(-aa, aa, depth));
    }

    // Two rows of trees standing on the meadow line, swaying towards their tops.
    for (int row = 0; row < 2; ++row) {
        float fr = float(row);
        float cw = row == 0 ? 0.1 : 0.135;
        float cell = floor(uv.x / cw + 0.5 * fr);
        for (int n = -1; n <= 1; ++n) {
            float c = cell + float(n);
            float h = hash21(vec2(c, 11.0 + fr));
            if (h < 0.3) {
                continue;
            }
            float x0 = (c + 0.5 - 0.5 * fr + 0.3 * (hash21(vec2(c, 23.0 + fr)) - 0.5)) * cw;
            float ground = meadow_line(x0, b) + 0.02 * fr * b;
            float height = 0.08 + 0.11 * h + 0.03 * fr;
            float up = clamp((ground - uv.y) / height, 0.0, 1.0);
            float sway =
                sin(0.9 * t + 5.0 * x0) * (0.006 + 0.03 * held * exp(-4.0 * sq(x0 - tp.x)));
            float half_width = 0.45 * cw * 0.8 * (1.0 - up);
            float inside = half_width - abs(uv.x - x0 - sway * up);
            inside = min(inside, min(ground - uv.y, uv.y - (ground - height)));
            vec3 tree = row == 0 ? vec3(0.04, 0.36, 0.45) : vec3(0.03, 0.27, 0.37);
            col = mix(col, tree, smoothstep(-aa, aa, inside));
        }
    }

    // Meadow, far hills and front bushes.
    col = mix(col, vec3(0.09, 0.55, 0.56), smoothstep(-aa, aa, uv.y - meadow_line(uv.x, b)));
    col = mix(col, vec3(0.06, 0.45, 0.5),
              smoothstep(-aa, aa, uv.y - (0.74 + 0.05 * hill(uv.x, 1.7, 9.0)) * b));
    float bushes = 0.92 * b - 0.09 * abs(sin(5.0 * uv.x + 1.0)) - 0.04 * abs(sin(12.0 * uv.x));
    col = mix(col, vec3(0.03, 0.31, 0.39), smoothstep(-aa, aa, uv.y - bushes));

    // A flock of seven birds for each tap, flying up and away to a random side.
    int slots = drelvane_ripple_slots();
    for (int s = 0; s < slots; ++s) {
        vec4 rp = ripples[s];
        if (!drelvane_is_tap(rp) || rp.z > 3.1) {
            continue;
        }
        float age = rp.z;
        float h = hash21(rp.xy * 97.0 + float(s));
        float side = h < 0.5 ? -1.0 : 1.0;
        vec2 spot = drelvane_norm_to_uv(rp.xy) + vec2(side * 0.42 * age, -age * (0.3 + 0.04 * h));
        float spread = smoothstep(0.0, 0.6, age);
        float fade = pulse(age, 0.15, 3.1);
        for (int i = 0; i < 7; ++i) {
            float fi = float(i);
            float rank = floor((fi + 1.0) * 0.5);
            float lane = (i % 2 == 0) ? 1.0 : -1.0;
            vec2 at = spot + vec2(-side * rank * 0.05, lane * 0.035 * rank) * spread;
            float flap = 0.2 + 0.6 * (0.5 + 0.5 * sin(15.0 * age + 1.7 * fi));
            float mark = bird(uv - at, 0.03 + 0.01 * h, flap, aa);
            col = mix(col, vec3(0.05, 0.09, 0.28), mark * fade);
        }
    }

    col *= 0.92 + 0.08 * (1.0 - smoothstep(0.2, 2.4, length(uv)));
    col *= mix(0.62, 1.0, clamp(event.w, 0.0, 1.0));
    col += (hash21(gl_FragCoord.xy) - 0.5) / 255.0;
    out_col = vec4(col, 1.0);
}
