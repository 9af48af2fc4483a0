#version 450
#extension GL_GOOGLE_include_directive : require

// Layered paper hills, each casting a soft shadow on the one behind, with a paper grain. An
// unlock lifts the layers in turn from the back, a held press raises the paper under the
// pointer and a tap bursts into tumbling paper scraps.
#include "drelvane.glsl"

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;

layout(set = 1, binding = 1) uniform sampler2D noise_tex;

const float PI = 3.14159265359;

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

float pulse(float a, float rise, float fall) {
    return smoothstep(0.0, rise, a) * (1.0 - smoothstep(rise, fall, a));
}

float held_amount() {
    return drelvane_touch_energy() * smoothstep(0.1, 0.6, extra.w);
}

vec2 rot(vec2 p, float a) {
    float c = cos(a);
    float s = sin(a);
    return vec2(c * p.x - s * p.y, s * p.x + c * p.y);
}

// Signed distance to a rotated rounded rectangle of half size (s, 0.6 s), squeezed across by
// |flip| as it turns over.
float scrap(vec2 p, float s, float angle, float flip) {
    vec2 q = rot(p, -angle);
    // Edge-on it would be a line of no width; keep it a sliver.
    float squeeze = max(abs(flip), 0.08);
    q.x /= squeeze;
    float round_by = 0.2 * s;
    vec2 e = abs(q) - vec2(s, 0.6 * s) + round_by;
    return (length(max(e, 0.0)) + min(max(e.x, e.y), 0.0) - round_by) * squeeze;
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
    vec2 m = vec2(uv.x, -uv.y);

    const vec3 palette[5] =
        vec3[5](vec3(0.99, 0.8, 0.62), vec3(0.97, 0.58, 0.5), vec3(0.85, 0.36, 0.5),
                vec3(0.53, 0.22, 0.5), vec3(0.2, 0.14, 0.38));

    float lifted = pulse(a, 0.35, 1.3);
    vec3 col = palette[0] * (1.04 - 0.08 * smoothstep(-1.0, 1.0, m.y / b));

    // Back to front: layer 4 is the highest and farthest.
    float spacing = 0.34 * b;
    float strength = 0.5 + 0.12 * lifted;
    float reach = 20.0 / (1.0 + 1.2 * lifted);
    for (int i = 4; i >= 1; --i) {
        float fi = float(i);
        float f = 1.5 + 0.32 * fi;
        float base = (-0.72 + 0.34 * fi) * b;
        float drift = (i % 2 == 0) ? -0.24 * t : 0.24 * t;
        float edge = base + 0.26 * spacing * sin(m.x * f + 2.4 * fi + drift) +
                     0.1 * spacing * sin(2.3 * m.x * f + 5.1 * fi - 0.19 * t);
        edge -= sin(clamp(a - 0.09 * (4.0 - fi), 0.0, 1.0) * PI) * 0.22 * spacing;
        float dx = m.x - tp.x;
        edge += exp(-6.0 * dx * dx) * held * 0.2 * spacing * exp(-sq((base + tp.y) / 0.5));

        float d = edge - m.y;
        col *= 1.0 - strength * exp(-reach * max(-d, 0.0)) * smoothstep(aa, -aa, d);
        vec3 paper = palette[i] * (0.88 + 0.26 * exp(-5.0 * max(d, 0.0)));
        col = mix(col, paper, smoothstep(-aa, aa, d));
    }

    col *= 0.97 + 0.05 * noise(uv * vec2(190.0, 150.0)) + 0.025 * noise(34.0 * uv);

    // Eleven scraps for each fresh tap, thrown out, falling and shrinking away.
    int slots = drelvane_ripple_slots();
    for (int s = 0; s < slots; ++s) {
        vec4 rp = ripples[s];
        if (!drelvane_is_tap(rp) || rp.z >= 1.7) {
            continue;
        }
        float T = 1.5 * rp.z;
        vec2 origin = drelvane_norm_to_uv(rp.xy) * vec2(1.0, -1.0);
        for (int k = 0; k < 11; ++k) {
            float fk = float(k);
            float h = hash21(vec2(fk, 5.1) + rp.xy * 53.0);
            float h2 = hash21(vec2(fk, 9.7) + rp.xy * 31.0);
            float angle = 2.39996 * fk + h;
            vec2 dir = vec2(cos(angle), sin(angle) - 0.7);
            vec2 at =
                origin + dir * (1.0 - exp(-2.2 * T)) * (0.16 + 0.3 * h) - vec2(0.0, 0.11 * T * T);
            float size = (0.014 + 0.014 * h2) * (1.0 - smoothstep(1.7, 2.5, T));
            if (size <= 0.0) {
                continue;
            }
            float spin = angle + T * (2.0 + 3.0 * h2);
            float flip = cos(T * (4.0 + 5.0 * h) + 6.0 * h2);
            float shadow = scrap(m - at - vec2(0.005, -0.008), size, spin, flip);
            col *= 1.0 - 0.32 * smoothstep(aa, -aa, shadow);
            vec3 paper = mix(palette[int(3.0 * h)], vec3(1.0, 0.93, 0.84), 0.35);
            col = mix(col, paper, smoothstep(aa, -aa, scrap(m - at, size, spin, flip)));
        }
    }

    col *= mix(0.64, 1.0, clamp(event.w, 0.0, 1.0));
    out_col = vec4(col, 1.0);
}
