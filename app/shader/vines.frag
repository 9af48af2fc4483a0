#version 450
#extension GL_GOOGLE_include_directive : require

// A tiled pattern of leafy quarter-circle vines on woven linen, stirred by a passing gust, with
// petals drifting down. Flowers bloom at the tile centres on their own, from the bottom up
// after an unlock, around taps and under a held press.
#include "drelvane.glsl"

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;

layout(set = 1, binding = 1) uniform sampler2D noise_tex;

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

// Signed distance to a pointed leaf from its stalk at the origin along +x.
float leaf(vec2 q, float len, float width) {
    float x = clamp(q.x / len, 0.0, 1.0);
    // At the tip sin rounds to just below zero, where pow has no value.
    float half_width = width * pow(max(sin(PI * x), 0.0), 0.8);
    return max(abs(q.y) - half_width, max(-q.x, q.x - len));
}

// Two quarter-circle stems about opposite corners of the tile, each with three pairs of leaves.
float arc_vine(vec2 f, float seed, float t, float gust) {
    float d = 8.0;
    for (int c = 0; c < 2; ++c) {
        vec2 corner = vec2(float(c));
        float turn = c == 0 ? 0.0 : PI;
        d = min(d, abs(length(f - corner) - 0.5) - 0.006);
        for (int i = 0; i < 3; ++i) {
            // At 22.5, 45 and 67.5 degrees: a quarter, a half and three quarters along.
            float theta = turn + 0.125 * PI * float(i + 1);
            vec2 normal = vec2(cos(theta), sin(theta));
            vec2 tangent = vec2(-normal.y, normal.x);
            vec2 at = corner + 0.5 * normal;
            float tilt = 0.75 + sin(1.1 * t + 9.0 * seed + 2.0 * float(i)) * (0.14 + 0.32 * gust);
            for (int s = 0; s < 2; ++s) {
                float side = s == 0 ? 1.0 : -1.0;
                vec2 dir = tangent * cos(tilt) + side * normal * sin(tilt);
                vec2 q = f - at;
                d = min(d, leaf(vec2(dot(q, dir), dot(q, vec2(-dir.y, dir.x))), 0.14, 0.042));
            }
        }
    }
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

    vec2 pan = vec2(0.006 * t, 0.03 * sin(0.03 * t));
    vec2 sway = 0.008 * vec2(sin(0.4 * t + 2.0 * uv.y), cos(0.33 * t + 1.7 * uv.x));
    vec2 p = (uv + sway) * 4.4 + pan;
    float aa = 1.1 * max(fwidth(p.y), 0.0001);
    vec2 cell = floor(p);
    vec2 f = fract(p);
    float seed = hash21(cell);
    if (hash21(cell + 3.1) < 0.5) {
        f.x = 1.0 - f.x;
    }
    float gust = 0.5 + 0.5 * sin(2.0 * dot(uv, vec2(1.4, 0.9)) - 0.8 * t);
    gust *= gust;

    vec3 linen = vec3(0.905, 0.885, 0.8) * (0.955 + 0.035 * noise(uv * vec2(340.0, 42.0)) +
                                            0.035 * noise(uv * vec2(38.0, 300.0)));
    linen *= 0.95 + 0.09 * noise(1.8 * uv + vec2(0.07 * t, 0.04 * t));
    float vine = smoothstep(aa, -aa, arc_vine(f, seed, t, gust));
    vec3 col = mix(linen, vec3(0.7, 0.655, 0.675), vine);

    // The flower at the tile centre.
    vec2 centre = (cell + 0.5 - pan) / 4.4 - sway;
    float bloom = 0.0;
    if (seed >= 0.3) {
        bloom = max(bloom, pulse(a - 0.45 * (b - centre.y) - 0.4 * seed, 0.4, 2.2));
    }
    int slots = drelvane_ripple_slots();
    for (int i = 0; i < slots; ++i) {
        vec4 rp = ripples[i];
        if (!drelvane_is_tap(rp)) {
            continue;
        }
        float dist = length(centre - drelvane_norm_to_uv(rp.xy));
        if (dist < 0.6) {
            bloom =
                max(bloom, pulse(rp.z - 1.4 * dist - 0.2 * seed, 0.3, 2.1) * (1.0 - dist / 0.6));
        }
    }
    if (hash21(cell + 8.3) < 0.5) {
        bloom = max(bloom, pulse(fract(t / 13.0 + 5.0 * seed) * 13.0, 1.6, 5.5));
    }
    vec2 dp = centre - tp;
    bloom = max(bloom, held * exp(-14.0 * dot(dp, dp)));
    float size = 0.17 * bloom;
    if (size > 0.0) {
        vec2 q = f - 0.5;
        float rr = length(q);
        float angle = rr > 0.0 ? atan(q.y, q.x) : 0.0;
        float petals =
            smoothstep(aa, -aa, rr - size * (0.62 + 0.38 * cos(5.0 * angle + 6.0 * seed)));
        vec3 pink = mix(vec3(0.84, 0.46, 0.53), vec3(0.93, 0.68, 0.7), clamp(rr / size, 0.0, 1.0));
        col = mix(col, pink, petals);
        col = mix(col, vec3(0.94, 0.76, 0.34), smoothstep(aa, -aa, rr - 0.24 * size));
    }

    // Falling petals, spinning and flipping as they drift down.
    vec2 g = (uv - vec2(0.04 * sin(0.5 * t + 2.0 * uv.y), 0.09 * t)) * vec2(2.3, 1.5);
    float paa = 1.2 * max(fwidth(uv.y), 0.0001);
    vec2 gcell = floor(g);
    float h = hash21(gcell + 17.7);
    if (h > 0.55) {
        vec2 spot = gcell + 0.5 + 0.6 * (vec2(hash21(gcell + 2.2), hash21(gcell + 5.9)) - 0.5);
        vec2 q = (g - spot) / vec2(2.3, 1.5);
        float spin = t * (0.6 + h) + 6.0 * h;
        q = vec2(cos(spin) * q.x + sin(spin) * q.y, -sin(spin) * q.x + cos(spin) * q.y);
        // Edge-on the petal keeps a sliver of width.
        float flip = max(abs(cos(1.3 * t + 9.0 * h)), 0.1);
        q.x /= flip;
        float petal = (length(q / vec2(0.028, 0.016)) - 1.0) * 0.016 * flip;
        col = mix(col, vec3(0.88, 0.6, 0.64), 0.9 * smoothstep(paa, -paa, petal));
    }

    col *= mix(0.68, 1.0, clamp(event.w, 0.0, 1.0));
    out_col = vec4(col, 1.0);
}
