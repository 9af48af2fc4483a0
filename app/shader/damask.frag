#version 450
#extension GL_GOOGLE_include_directive : require

// Gold-threaded brocade on dark teal cloth that folds and shines. Gilding crosses the cloth
// after an unlock, spreads out from taps, follows a held press and shimmers slowly when idle.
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

// Signed distance to a slim pointed petal centred `at` along the unit direction `dir`.
float petal(vec2 q, vec2 dir, float at, float len, float width) {
    vec2 l = vec2(dot(q, dir) - at, dot(q, vec2(-dir.y, dir.x)));
    float x = clamp(l.x / len, -1.0, 1.0);
    return max(abs(l.y) - width * (1.0 - x * x), abs(l.x) - len);
}

// One four-fold motif in a cell (q in -0.5..0.5): petals along the axes and the diagonals, a
// ring and a dot at the centre and bands across the corners.
float motif(vec2 q, float breath) {
    vec2 s = abs(q);
    if (s.y > s.x) {
        s = s.yx;
    }
    float d = petal(s, vec2(1.0, 0.0), 0.25 * breath, 0.13 * breath, 0.045 * breath);
    d = min(d, petal(s, vec2(0.70710678), 0.25 * breath, 0.1 * breath, 0.035 * breath));
    d = min(d, abs(length(q) - 0.08 * breath) - 0.012);
    d = min(d, length(q) - 0.025);
    d = min(d, abs(length(abs(q) - 0.5) - 0.13) - 0.01);
    return d;
}

void main() {
    vec2 uv = drelvane_uv(in_tex);
    float aspect = dim.x / max(dim.y, 1.0);
    float b = max(1.0, 1.0 / aspect);
    float t = dim.w;
    float a = event.z;
    float held = held_amount();
    vec2 tp = drelvane_touch_uv();

    // Two waves of folds shade the cloth and bend the pattern a little.
    const vec2 d1 = vec2(0.6, 0.8);
    const vec2 d2 = vec2(-0.8, 0.5);
    float w1 = 2.4 * dot(uv, d1) - 0.42 * t;
    float w2 = 3.7 * dot(uv, d2) + 0.31 * t;
    float folds = 0.5 * (sin(w1) + sin(w2));
    vec2 slope = 0.5 * (2.4 * cos(w1) * d1 + 3.7 * cos(w2) * d2);

    vec2 bent = uv + 0.012 * slope;
    const float c45 = 0.70710678;
    vec2 p = vec2(c45 * (bent.x - bent.y), c45 * (bent.x + bent.y)) * 3.4;
    float aa = 1.1 * max(fwidth(p.y), 0.0001);
    vec2 id = floor(p);
    vec2 q = fract(p) - 0.5;
    float breath = 1.0 + 0.24 * sin(0.75 * t + dot(id, vec2(0.9, 1.3)));
    float shape = motif(q, breath);
    float fill = smoothstep(aa, -aa, shape);
    float line = exp(-75.0 * abs(shape));

    vec2 spot_at = mix(vec2(0.0, -0.75 * b), tp, 0.7 * held);
    vec2 ds = uv - spot_at;
    float spot = exp(-0.55 * dot(ds, ds));
    vec3 cloth = mix(vec3(0.006, 0.03, 0.055), vec3(0.03, 0.17, 0.235), spot);
    cloth *= 0.92 + 0.08 * (0.5 + 0.5 * sin(150.0 * p.x) * sin(150.0 * p.y));
    cloth += vec3(0.02, 0.07, 0.08) *
             pow(max(0.5 + 0.5 * sin(1.7 * dot(uv, vec2(0.8, 0.6)) - 0.35 * t), 0.0), 6.0);
    cloth += vec3(0.015, 0.05, 0.06) *
             pow(max(0.5 + 0.5 * sin(2.3 * dot(uv, vec2(-0.5, 0.87)) + 0.27 * t), 0.0), 8.0);
    vec3 col = mix(cloth, cloth * 2.3 + vec3(0.012, 0.05, 0.06), max(fill * 0.55, line * 0.8));
    col *= 1.0 + 0.22 * folds;

    // Where the gold lies: the cell centre in node coordinates orders the unlock wave.
    vec2 cp = (id + 0.5) / 3.4;
    vec2 centre = vec2(c45 * (cp.x + cp.y), c45 * (cp.y - cp.x)) - 0.012 * slope;
    float order = dot(centre, vec2(0.6, 0.8)) + b + 0.5;
    float gild = pulse(a - 0.42 * order, 0.25, 1.7);
    int slots = drelvane_ripple_slots();
    for (int i = 0; i < slots; ++i) {
        vec4 rp = ripples[i];
        if (!drelvane_is_tap(rp)) {
            continue;
        }
        float dist = length(centre - drelvane_norm_to_uv(rp.xy));
        gild += pulse(rp.z - 1.5 * dist, 0.2, 1.5) * exp(-3.5 * dist * dist);
    }
    vec2 dh = centre - tp;
    gild += 0.8 * held * exp(-7.0 * dot(dh, dh));
    gild += pow(max(0.5 + 0.5 * sin(4.5 * order - 0.55 * t), 0.0), 8.0) * 0.28;
    gild = clamp(gild, 0.0, 1.0);

    vec3 gilt = mix(vec3(0.78, 0.53, 0.18), vec3(1.0, 0.86, 0.55), line);
    col = mix(col, gilt * (0.65 + 0.5 * line), gild * max(line, 0.18 * fill));
    col += vec3(1.0, 0.9, 0.65) * pow(hash21(floor(40.0 * p)), 18.0) * gild * fill;

    col *= 0.75 + 0.25 * (1.0 - smoothstep(0.4, 2.6, length(uv)));
    col *= mix(0.64, 1.0, clamp(event.w, 0.0, 1.0));
    out_col = vec4(col, 1.0);
}
