#version 450
#extension GL_GOOGLE_include_directive : require

// Stained glass seen through a six-fold kaleidoscope: two wandering Voronoi layers of jewel
// colours behind lead lines; taps ring out in the folded space, a held press shifts the axis and
// an unlock turns the whole pattern once while a rainbow ring runs outwards.
#include "drelvane.glsl"

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;

layout(set = 1, binding = 1) uniform sampler2D noise_tex;

const float PI = 3.14159265359;
const float TAU = 6.28318530718;

float sq(float x) {
    return x * x;
}

float hash21(vec2 p) {
    vec3 p3 = fract(vec3(p.x, p.y, p.x) * 0.1031);
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.x + p3.y) * p3.z);
}

float tex_noise2(vec2 x) {
    vec2 i = mod(floor(x), 256.0);
    vec2 f = fract(x);
    f = f * f * (3.0 - 2.0 * f);
    return textureLod(noise_tex, (i + f + 0.5) / 256.0, 0.0).r;
}

float noise(vec2 p) {
    return tex_noise2(p);
}

vec2 rot(vec2 p, float a) {
    float c = cos(a);
    float s = sin(a);
    return vec2(c * p.x - s * p.y, s * p.x + c * p.y);
}

// Six glass colours, each blending into the next over the last 30 % of its sixth.
vec3 jewel(float x) {
    const vec3 glass[6] =
        vec3[6](vec3(0.78, 0.05, 0.16), vec3(0.96, 0.52, 0.06), vec3(0.03, 0.56, 0.45),
                vec3(0.06, 0.2, 0.74), vec3(0.42, 0.09, 0.66), vec3(0.86, 0.72, 0.42));
    float x6 = 6.0 * fract(x);
    int i = int(floor(x6)) % 6;
    return mix(glass[i], glass[(i + 1) % 6], smoothstep(0.7, 1.0, fract(x6)));
}

// Reflects p across the line through `origin` whose normal has angle `angle`, on its negative
// side only.
vec2 mirror(vec2 p, vec2 origin, float angle) {
    vec2 n = vec2(cos(angle), sin(angle));
    float d = dot(p - origin, n);
    return d < 0.0 ? p - 2.0 * d * n : p;
}

vec2 fold(vec2 v, float spin, float t) {
    float r = length(v);
    // The axis itself has no angle; every angle gives the same point there.
    float angle = r > 0.0 ? atan(v.y, v.x) : 0.0;
    float a = abs(mod(angle + spin, PI / 3.0) - PI / 6.0);
    vec2 p = r * vec2(cos(a), sin(a));
    p = mirror(p, vec2(0.55 + 0.12 * sin(0.37 * t), 0.0), 0.5 + 0.15 * sin(0.23 * t));
    p = mirror(p, vec2(1.15 + 0.1 * cos(0.29 * t), 0.3), 2.2 + 0.12 * sin(0.17 * t));
    return p;
}

// A Voronoi of wandering points over the 3 x 3 cells around q: the distance to the nearest
// border, the nearest cell's hash, its tilt and a second hash.
vec4 shard(vec2 q, float time, float seed) {
    vec2 cell = floor(q);
    vec2 f = fract(q);
    float f1 = 8.0;
    float f2 = 8.0;
    vec4 best = vec4(0.0);
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            vec2 o = vec2(float(x), float(y));
            vec2 id = cell + o + seed;
            vec2 rnd = vec2(hash21(id), hash21(id + 17.31));
            vec2 point = o + 0.5 + 0.42 * sin((0.4 + 0.5 * rnd.yx) * time + TAU * rnd);
            vec2 offset = f - point;
            float d = dot(offset, offset);
            if (d < f1) {
                f2 = f1;
                f1 = d;
                vec2 tilt = vec2(hash21(id + 41.7), hash21(id + 73.1)) - 0.5;
                best = vec4(0.0, hash21(id + 5.3), 2.0 * dot(offset, tilt), hash21(id + 91.9));
            } else if (d < f2) {
                f2 = d;
            }
        }
    }
    best.x = sqrt(f2) - sqrt(f1);
    return best;
}

void main() {
    vec2 uv = drelvane_uv(in_tex);
    float t = 0.22 * dim.w;
    float a = event.z;

    float turn = smoothstep(0.0, 1.0, clamp(a / 6.0, 0.0, 1.0));
    float turning = sin(clamp(a / 6.0, 0.0, 1.0) * PI);
    vec2 axis =
        drelvane_touch_uv() * drelvane_touch_energy() * smoothstep(0.0, 0.45, extra.w) * 0.35;
    vec2 v = uv - axis;
    float r = length(v);
    float spin = 0.012 * dim.w + TAU * turn;
    vec2 p = fold(v, spin, t);

    vec2 bend = vec2(0.0);
    vec3 prism = vec3(0.0);
    float lit = 0.0;
    int slots = drelvane_ripple_slots();
    for (int i = 0; i < slots; ++i) {
        vec4 rp = ripples[i];
        if (rp.w <= 0.0) {
            continue;
        }
        vec2 fp = fold(drelvane_norm_to_uv(rp.xy) - axis, spin, t);
        vec2 to = p - fp;
        float d = length(to);
        float x = d - 0.9 * rp.z;
        float decay = exp(-1.6 * rp.z) * rp.w;
        // No direction at the ripple's own centre, where the ring has not bent anything yet.
        vec2 dir = d > 0.0 ? to / d : vec2(0.0);
        bend += dir * exp(-60.0 * x * x) * decay * 0.14;
        prism +=
            vec3(exp(-sq(13.0 * (x + 0.05))), exp(-sq(13.0 * x)), exp(-sq(13.0 * (x - 0.05)))) *
            decay;
        lit += exp(-70.0 * d * d) * exp(-7.0 * rp.z) * rp.w;
    }

    vec2 q1 = rot(p + bend, 0.21 * t + TAU * turn) * 2.1;
    vec2 q2 = rot(p + 1.4 * bend, -0.16 * t - TAU * turn) * 3.4 + vec2(3.1, 1.7);
    vec4 s1 = shard(q1, 1.5 * t, 0.0);
    vec4 s2 = shard(q2, 1.1 * t, 9.0);

    vec3 c1 = jewel(s1.y + 0.012 * t);
    vec3 c2 = jewel(s2.y + 0.37 - 0.017 * t);
    vec3 glass = c1 * mix(vec3(1.0), 1.7 * c2 + 0.08, 0.6) * (0.82 + 0.5 * clamp(s1.z, -0.7, 0.7)) *
                 (0.92 + 0.16 * noise(7.0 * q1 + 40.0 * s1.y));

    float light = (0.5 + 1.15 * exp(-0.85 * r) + 0.25 * noise(1.3 * p + vec2(0.4 * t, -0.3 * t))) *
                  (1.0 + 0.55 * turning);
    vec3 col = 1.5 * glass * light;
    col += vec3(1.0, 0.96, 0.88) *
           ((1.0 - smoothstep(0.0, 0.1, s1.x)) * 0.16 + (1.0 - smoothstep(0.0, 0.1, s2.x)) * 0.06) *
           light;
    col *= (1.0 - 0.86 * (1.0 - smoothstep(0.0, 0.022, s1.x))) *
           (1.0 - 0.4 * (1.0 - smoothstep(0.0, 0.012, s2.x)));
    col += glass * pow(max(0.5 + 0.5 * sin(3.0 * t + 40.0 * s1.w), 0.0), 24.0) * 0.22 * light;
    col += prism * (0.35 + 2.2 * glass) + vec3(1.0, 0.95, 0.85) * lit * 0.8;

    float sweep = r - 0.55 * a;
    vec3 spectrum = 0.5 + 0.5 * cos(TAU * (vec3(0.0, 0.33, 0.67) + 1.6 * sweep));
    col += spectrum * exp(-sq(3.2 * sweep)) * turning * 0.4;

    col = col / (1.0 + 0.3 * col);
    col *= (1.0 - smoothstep(0.35, 2.6, r)) * 0.45 + 0.55;
    col *= mix(0.58, 1.0, clamp(event.w, 0.0, 1.0));
    out_col = vec4(col, 1.0);
}
