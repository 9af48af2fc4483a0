#version 450
#extension GL_GOOGLE_include_directive : require

// A cartoon cloud raining on a blue sky, with two far clouds behind it; an unlock flashes the
// cloud and brightens a downpour, a held press lights the drops beside the pointer, and every
// tap grows a small cloud of its own that rains a little while.
#include "drelvane.glsl"

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;

float hash21(vec2 p) {
    vec3 p3 = fract(vec3(p.x, p.y, p.x) * 0.1031);
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.x + p3.y) * p3.z);
}

float pulse(float a, float rise, float fall) {
    return smoothstep(0.0, rise, a) * (1.0 - smoothstep(rise, fall, a));
}

float held_amount() {
    return drelvane_touch_energy() * smoothstep(0.1, 0.6, extra.w);
}

// Three puffs on a flat rounded base, `scale` uv units across per unit; negative inside.
float cloud_sd(vec2 p, float scale) {
    p /= scale;
    float d = length(p - vec2(-0.36, 0.0)) - 0.26;
    d = min(d, length(p - vec2(0.0, -0.17)) - 0.37);
    d = min(d, length(p - vec2(0.37, 0.03)) - 0.23);
    vec2 q = abs(p - vec2(0.0, 0.12)) - vec2(0.58, 0.03);
    d = min(d, length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - 0.08);
    return d * scale;
}

// A falling drop of radius `size` centred at q = 0: the round head leads, a tapering tail of
// 3.6 sizes trails above it. Negative inside.
float droplet(vec2 q, float size) {
    float d = length(q) - size;
    float k = -q.y / (3.6 * size);
    if (k > 0.0 && k < 1.0) {
        d = min(d, abs(q.x) - size * (1.0 - k) * (1.0 - k * 0.2));
    }
    return d;
}

// Columns of drops falling under a cloud: body and shine coverage.
vec2 rain(vec2 uv, float cx, float top, float len, float columns, float width, float spacing,
          float radius, float seed, float clock, float aa) {
    float column = floor((uv.x - cx) / width + columns / 2.0);
    if (column < 0.0 || column >= columns || uv.y < top - 0.02 || uv.y > top + len) {
        return vec2(0.0);
    }
    float speed = 0.7 + 0.5 * hash21(vec2(column, seed));
    float offset = hash21(vec2(column, seed + 7.1));
    float y = (uv.y - top - clock * speed) / spacing + offset;
    float row = floor(y);
    float h = hash21(vec2(column, row) + seed);
    if (h < 0.28) {
        return vec2(0.0);
    }
    float jitter = 0.45 * (hash21(vec2(row, column) + seed + 3.3) - 0.5) * width;
    float size = radius * (0.7 + 0.5 * h);
    vec2 q = vec2(uv.x - (cx + (column - columns / 2.0 + 0.5) * width + jitter),
                  (fract(y) - 0.5) * spacing);
    float body = smoothstep(aa, -aa, droplet(q, size));
    vec2 to_shine = q - vec2(-0.3, -0.1) * size;
    float shine = smoothstep(aa, -aa, length(to_shine) - 0.3 * size);
    float fade = smoothstep(top - 0.02, top + 0.05, uv.y) *
                 (1.0 - smoothstep(top + 0.86 * len, top + len, uv.y));
    return vec2(body, shine) * fade;
}

vec3 paint_rain(vec3 col, vec2 drops, vec3 drop_col, float strength) {
    col = mix(col, drop_col, drops.x * strength);
    return mix(col, vec3(1.0), 0.55 * drops.y * strength);
}

vec3 paint_cloud(vec3 col, vec2 uv, vec2 at, float scale, vec3 cloud_col, float amount, float aa) {
    return mix(col, cloud_col, smoothstep(aa, -aa, cloud_sd(uv - at, scale)) * amount);
}

void main() {
    vec2 uv = drelvane_uv(in_tex);
    float aspect = dim.x / max(dim.y, 1.0);
    float b = max(1.0, 1.0 / aspect);
    float t = dim.w;
    float aa = 1.2 * max(fwidth(uv.y), 0.0001);

    float clock = 0.62 * t + 4.0 * dim.z;
    float flash = pulse(event.z, 0.08, 0.9);
    float downpour = pulse(event.z, 0.3, 2.6);
    float held = held_amount();

    vec3 col = mix(vec3(0.12, 0.21, 0.39), vec3(0.15, 0.25, 0.44), smoothstep(-1.0, 1.0, uv.y / b));
    vec3 drop_col = mix(vec3(0.42, 0.72, 0.98), vec3(0.66, 0.88, 1.0), downpour);
    float beside = uv.x - drelvane_touch_uv().x;
    drop_col = mix(drop_col, vec3(0.86, 0.97, 1.0), exp(-14.0 * beside * beside) * held);

    for (int i = 0; i < 2; ++i) {
        float fi = float(i);
        vec2 at = i == 0 ? vec2(-0.66, -0.62 * b) : vec2(0.7, -0.42 * b);
        at.x += 0.05 * sin(0.09 * t + 3.0 * fi);
        float top = at.y + 0.03;
        col = paint_rain(
            col,
            rain(uv, at.x, top, b - top, 5.0, 0.05, 0.2, 0.0075, 13.0 * fi + 21.0, 0.8 * clock, aa),
            0.8 * drop_col, 0.65);
        col = paint_cloud(col, uv, at, 0.2, vec3(0.36, 0.48, 0.72), 1.0, aa);
    }

    vec2 main_at = vec2(0.06 * sin(0.12 * t), -0.3 * b + 0.012 * sin(0.31 * t));
    float main_scale = 0.46 * (1.0 + 0.08 * flash);
    float main_top = main_at.y + 0.12 * main_scale;
    col = paint_rain(
        col, rain(uv, main_at.x, main_top, b - main_top, 10.0, 0.06, 0.24, 0.013, 3.0, clock, aa),
        drop_col, 1.0);
    col = paint_cloud(col, uv, main_at, main_scale,
                      vec3(0.89, 0.96, 1.0) + vec3(0.11, 0.04, 0.0) * flash, 1.0, aa);

    int slots = drelvane_ripple_slots();
    for (int s = 0; s < slots; ++s) {
        vec4 r = ripples[s];
        if (!drelvane_is_tap(r) || r.z >= 3.1) {
            continue;
        }
        float grown = smoothstep(0.0, 0.25, r.z);
        float present = grown * (1.0 - smoothstep(2.3, 3.1, r.z));
        vec2 at = drelvane_norm_to_uv(r.xy) + vec2(0.012 * sin(1.4 * r.z), 0.0);
        float scale = max(0.17 * grown, 0.001);
        float top = at.y + 0.12 * scale;
        col = paint_rain(col,
                         rain(uv, at.x, top, 0.04 + 0.5 * r.z, 4.0, 0.05, 0.16, 0.009,
                              floor(97.0 * r.x) + 40.0, 0.62 * t, aa),
                         drop_col, present);
        col = paint_cloud(col, uv, at, scale, vec3(0.7, 0.9, 1.0), present, aa);
    }

    col *= mix(0.62, 1.0, clamp(event.w, 0.0, 1.0));
    col += (hash21(gl_FragCoord.xy) - 0.5) / 255.0;
    out_col = vec4(col, 1.0);
}
