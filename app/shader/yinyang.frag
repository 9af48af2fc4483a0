#version 450
#extension GL_GOOGLE_include_directive : require

// A turning yin-yang with glowing edges; taps send shock rings, an unlock one extra turn.
#include "drelvane.glsl"

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;

const float PI = 3.14159265359;

float sq(float x) {
    return x * x;
}

float sd_circle(vec2 p, float r) {
    return length(p) - r;
}

// Negative on one side: the left half, less the upper lobe, with the lower lobe, less the lower
// dot, with the upper dot.
float sd_yinyang(vec2 p) {
    float d = p.x;
    d = max(d, -sd_circle(p - vec2(0.0, 0.5), 0.5));
    d = min(d, sd_circle(p - vec2(0.0, -0.5), 0.5));
    d = max(d, -sd_circle(p - vec2(0.0, -0.5), 0.125));
    d = min(d, sd_circle(p - vec2(0.0, 0.5), 0.125));
    return d;
}

vec2 rotate(vec2 p, float a) {
    float c = cos(a);
    float s = sin(a);
    return vec2(p.x * c + p.y * s, -p.x * s + p.y * c);
}

void main() {
    vec2 uv = drelvane_uv(in_tex);

    float u = clamp(event.z / 1.6, 0.0, 1.0);
    float fade = sin(u * PI);
    float rotation = 0.1 * dim.w + 2.0 * PI * smoothstep(0.0, 1.0, u);
    float ct = 0.5 * dim.w;

    vec2 p = rotate(1.5 * uv, rotation);
    float boundary = sd_circle(p, 1.0);
    float sides = sd_yinyang(p);

    float edge = min(abs(boundary), max(abs(sides), boundary));
    float glow = pow(0.005 / (edge + 0.01), 1.2);
    float aa = fwidth(sides);
    float side = smoothstep(-aa, aa, sides);
    float circle = smoothstep(aa, -aa, boundary);
    float shading = mix(0.02, 0.2, side) * circle;

    vec3 c = 0.5 + 0.5 * vec3(cos(ct), cos(ct + 2.0), cos(ct + 4.0));
    vec3 col = mix(vec3(0.01, 0.01, 0.015), c * shading, circle) + c * glow;

    int slots = drelvane_ripple_slots();
    for (int i = 0; i < slots; ++i) {
        vec4 r = ripples[i];
        if (!drelvane_is_tap(r)) {
            continue;
        }
        vec2 tap = drelvane_norm_to_uv(r.xy);
        float age = r.z;
        float front = 0.03 + 0.55 * age;
        float d = abs(length(uv - tap) - front);
        col +=
            c * (0.55 * pow(0.005 / (d + 0.01), 1.2) + 0.7 * exp(-sq(d / 0.008))) * exp(-1.6 * age);
    }

    col += c * fade * 0.32;
    col = 1.0 - exp(-3.0 * col);
    col *= mix(0.66, 1.0, clamp(event.w, 0.0, 1.0));
    out_col = vec4(col, 1.0);
}
