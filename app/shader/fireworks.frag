#version 450
#extension GL_GOOGLE_include_directive : require

// Fireworks over a night sky: rockets climb from the lower edge and burst into sparks of two
// colours that drift down and fade; taps set off bursts where they land, an unlock a finale.
#include "drelvane.glsl"

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;

const float PI = 3.14159265359;
const float TAU = 6.28318530718;
const float BINS = 220.0;

float hash21(vec2 p) {
    p = fract(p * vec2(123.34, 345.45));
    p += dot(p, p + 34.345);
    return fract(p.x * p.y);
}

vec3 firework_color(int i) {
    int k = i % 8;
    if (k == 0)
        return vec3(1.0, 0.62, 0.18);
    if (k == 1)
        return vec3(0.3, 0.85, 1.0);
    if (k == 2)
        return vec3(1.0, 0.32, 0.72);
    if (k == 3)
        return vec3(0.66, 0.46, 1.0);
    if (k == 4)
        return vec3(0.35, 1.0, 0.48);
    if (k == 5)
        return vec3(1.0, 0.26, 0.22);
    if (k == 6)
        return vec3(0.32, 0.52, 1.0);
    return vec3(1.0, 0.86, 0.55);
}

// Distance from p to the segment a..b, and how far along it (0 at a, 1 at b) the nearest point is.
vec2 sd_segment(vec2 p, vec2 a, vec2 b) {
    vec2 pa = p - a;
    vec2 ba = b - a;
    float h = clamp(dot(pa, ba) / max(dot(ba, ba), 1e-8), 0.0, 1.0);
    return vec2(length(pa - ba * h), h);
}

vec3 star_field(vec2 uv, float aspect, float t) {
    vec3 sum = vec3(0.0);
    for (int l = 0; l < 3; ++l) {
        float fl = float(l);
        vec2 p = uv * vec2(aspect, 1.0) * (11.0 + 10.0 * fl) + 19.0 * fl;
        vec2 cell = floor(p);
        float h = hash21(cell);
        if (h < 0.88) {
            continue;
        }
        vec2 offset = 0.7 * (vec2(hash21(cell + 3.7), hash21(cell + 8.9)) - 0.5);
        float d = length(fract(p) - 0.5 - offset);
        float disc = 1.0 - smoothstep(0.0, 0.04, d);
        float twinkle = 0.6 + 0.4 * sin(t * (1.2 + 2.0 * h) + 30.0 * h);
        sum += vec3(0.8, 0.85, 1.0) * disc * twinkle * (1.0 - 0.2 * fl);
    }
    return sum;
}

// The sparks of one burst `age` (0..1) after it went off, p relative to the burst's centre.
vec3 burst(vec2 p, float age, vec3 c1, vec3 c2, float seed, float t) {
    float fade = smoothstep(0.0, 0.05, age) * (1.0 - smoothstep(0.62, 1.0, age));
    if (age <= 0.0 || age >= 1.0) {
        return vec3(0.0);
    }
    p -= vec2(0.0, 0.18 * age * age);
    float pp = dot(p, p);
    vec3 col = vec3(1.0, 0.95, 0.86) * exp(-40.0 * pp) * (1.0 - smoothstep(0.0, 0.1, age)) * 0.5;
    col += mix(c1, c2, 0.5) * exp(-6.0 * pp) * 0.05 * fade;
    float reach = 0.65 * age + 0.3;
    if (pp > reach * reach) {
        return col;
    }
    float angle = pp > 0.0 ? atan(p.y, p.x) : 0.0;
    float bin = floor(angle / TAU * BINS);
    float before = max(age - 0.075, 0.0);
    for (int k = -3; k <= 3; ++k) {
        float b = bin + float(k);
        float h = hash21(vec2(b, 13.7 * seed + 1.1));
        float h2 = hash21(vec2(b + 0.37, 7.9 * seed + 4.2));
        float a = (b + 0.5) / BINS * TAU + (h2 - 0.5) * 0.012;
        vec2 dir = vec2(cos(a), sin(a));
        float speed = 0.3 + 0.35 * h;
        vec2 pos = dir * speed * age;
        vec2 s = sd_segment(p, dir * speed * before, pos);
        float width = 0.0035 + 0.0045 * (1.0 - s.y);
        float streak = exp(-s.x * s.x / (width * width)) * (0.25 + 0.75 * s.y) *
                       (0.75 + 0.25 * sin(9.0 * t + 40.0 * h));
        vec2 hv = p - pos;
        float head = exp(-26000.0 * dot(hv, hv)) * 2.4;
        vec3 c = mix(h2 >= 0.55 ? c1 : c2, vec3(1.0, 0.95, 0.86), 0.18 + 0.2 * fract(17.0 * h));
        col += c * (streak + head) * fade;
    }
    return col;
}

// One show: a rocket climbing from the lower edge to `centre`, then its burst.
vec3 firework(vec2 uv, float t, vec2 centre, vec3 c1, vec3 c2, float seed, float bottom) {
    float life = fract(0.22 * t + 5.3 * seed);
    vec3 col = vec3(0.0);
    if (life < 0.22) {
        vec2 start = vec2(centre.x + 0.2 * (hash21(vec2(seed, 1.3)) - 0.5), bottom + 0.08);
        float curve = 0.14 * (hash21(vec2(seed, 4.7)) - 0.5);
        vec2 path = sd_segment(uv, start, centre);
        if (path.x < 0.47) {
            vec3 rc = mix(mix(c1, c2, 0.35), vec3(1.0, 0.97, 0.92), 0.35);
            float fade = smoothstep(0.0, 0.04, life) * smoothstep(0.22, 0.18, life);
            float width = 0.006;
            vec2 prev = vec2(0.0);
            for (int j = 0; j < 7; ++j) {
                float l = clamp(life / 0.22 - 0.035 * float(j), 0.0, 1.0);
                float e = 1.0 - (1.0 - l) * (1.0 - l);
                vec2 pos = mix(start, centre, e) + vec2(sin(l * PI) * curve, 0.0);
                if (j > 0) {
                    vec2 s = sd_segment(uv, pos, prev);
                    col +=
                        rc * exp(-s.x * s.x / (width * width)) * (1.0 - float(j - 1) / 6.0) * fade;
                    width *= 0.88;
                } else {
                    vec2 hv = uv - pos;
                    col += rc * exp(-9000.0 * dot(hv, hv)) * 1.5 * fade;
                }
                prev = pos;
            }
        }
    }
    if (life >= 0.2) {
        col += burst(uv - centre, (life - 0.2) / 0.8, c1, c2, seed, t);
    }
    return col;
}

void main() {
    vec2 uv = drelvane_uv(in_tex);
    float aspect = dim.x / max(dim.y, 1.0);
    float bottom = max(1.0, 1.0 / aspect);
    float t = 0.5 * dim.w;

    vec3 col =
        mix(vec3(0.004, 0.007, 0.028), vec3(0.025, 0.018, 0.07), smoothstep(-bottom, bottom, uv.y));
    col += star_field(uv, aspect, t) * 0.85;
    col += vec3(0.03, 0.02, 0.08) * exp(-1.6 * length(uv - vec2(0.0, 0.9)));

    for (int i = 0; i < 8; ++i) {
        float fi = float(i);
        float seed = hash21(vec2(1.7 * fi + 0.3, 3.1 * fi + 2.2));
        vec2 centre = vec2(mix(-0.62, 0.62, hash21(vec2(fi, 2.7))),
                           -bottom + 1.0 + 0.2 * hash21(vec2(fi, 6.1)));
        col += firework(uv, t, centre, firework_color(i), firework_color(i + 3), seed, bottom);
    }

    col += vec3(0.06, 0.04, 0.1) * smoothstep(bottom - 0.7, bottom, uv.y) * 0.6;

    int slots = drelvane_ripple_slots();
    for (int i = 0; i < slots; ++i) {
        vec4 r = ripples[i];
        if (!drelvane_is_tap(r) || r.z >= 1.8) {
            continue;
        }
        vec2 tap = drelvane_norm_to_uv(r.xy);
        float seed = hash21(tap * vec2(91.7, 37.3) + 0.5);
        int c = int(8.0 * seed);
        col += burst(uv - tap, r.z / 1.8, firework_color(c), firework_color(c + 3), seed, t);
    }

    float finale = 1.0 - smoothstep(1.8, 2.8, event.z);
    if (finale > 0.001) {
        for (int i = 0; i < 3; ++i) {
            float fi = float(i);
            vec2 centre = vec2(mix(-0.5, 0.5, hash21(vec2(3.7 * fi, 2.1))),
                               mix(-0.35, 0.15, hash21(vec2(5.3 * fi, 7.9))));
            col += firework(uv, event.z + 0.06 * fi, centre, firework_color(i + 1),
                            firework_color(i + 4), 0.0, bottom) *
                   finale;
        }
    }

    col = col / (1.0 + 0.35 * col);
    col *= 0.72 + 0.28 * (1.0 - smoothstep(0.2, 2.0, length(uv * vec2(0.8, 0.65))));
    col *= mix(0.62, 1.0, clamp(event.w, 0.0, 1.0));
    col += (hash21(gl_FragCoord.xy) - 0.5) / 255.0;
    out_col = vec4(col, 1.0);
}
