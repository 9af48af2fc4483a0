#version 450
#extension GL_GOOGLE_include_directive : require

// A glowing ring on grey with a white bead orbiting on it. Taps send pulses around the ring in
// both directions, a held press lights it near the pointer's angle and an unlock runs a light
// once around it from the top.
#include "drelvane.glsl"

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;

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

float pulse(float a, float rise, float fall) {
    return smoothstep(0.0, rise, a) * (1.0 - smoothstep(rise, fall, a));
}

float held_amount() {
    return drelvane_touch_energy() * smoothstep(0.1, 0.6, extra.w);
}

// An angle folded into -pi..pi.
float wrap_angle(float x) {
    return mod(x + PI, TAU) - PI;
}

void main() {
    vec2 uv = drelvane_uv(in_tex);
    float t = dim.w;
    float a = event.z;
    float held = held_amount();
    vec2 tp = drelvane_touch_uv();

    float r = length(uv);
    // The centre has no angle; it lies far inside the ring, where the angle changes nothing.
    float a0 = r > 0.0 ? atan(uv.y, uv.x) : 0.0;
    float aa = 1.2 * max(fwidth(r), 0.0001);
    float radius = 0.56 + 0.012 * sin(0.6 * t);
    float d = abs(r - radius);

    float pulses = 0.0;
    int slots = drelvane_ripple_slots();
    for (int i = 0; i < slots; ++i) {
        vec4 rp = ripples[i];
        if (!drelvane_is_tap(rp)) {
            continue;
        }
        vec2 at = drelvane_norm_to_uv(rp.xy);
        float tap_angle = dot(at, at) > 0.0 ? atan(at.y, at.x) : 0.0;
        float front = min(2.6 * rp.z, PI);
        pulses += exp(-sq(4.5 * (abs(wrap_angle(a0 - tap_angle)) - front))) * exp(-1.1 * rp.z) *
                  smoothstep(0.0, 0.1, rp.z);
    }
    float pointer_angle = dot(tp, tp) > 0.0 ? atan(tp.y, tp.x) : 0.0;
    float near = exp(-sq(1.5 * wrap_angle(a0 - pointer_angle))) * held;

    float head = -0.5 * PI + TAU * smoothstep(0.0, 1.0, clamp(a / 1.7, 0.0, 1.0));
    float behind = mod(head - a0, TAU);
    // The head ends in a short soft front rather than a hard edge.
    float trail =
        max(exp(-1.8 * behind), smoothstep(TAU - 0.08, TAU, behind)) * pulse(a, 0.12, 1.9);

    float width = 0.036 + 0.034 * pulses + 0.014 * near + 0.02 * trail;
    vec3 base = mix(vec3(0.0, 0.36, 1.0), vec3(0.0, 0.92, 1.0), 0.5 + 0.5 * sin(a0 - 0.3 * t));
    float lit = clamp(0.9 * pulses + 0.45 * near + trail, 0.0, 1.0);
    vec3 ring = mix(base, vec3(1.0), 0.75 * lit);

    float outside = max(d - width, 0.0);
    vec3 col = vec3(mix(0.19, 0.095, smoothstep(0.0, 1.9, r)));
    col *= 1.0 - 0.45 * exp(-26.0 * outside);
    col += base * 0.22 * exp(-9.0 * outside) + ring * 0.4 * lit * exp(-22.0 * outside);

    float bead = exp(-90.0 * sq(wrap_angle(a0 - 0.45 * t))) * 0.55;
    vec3 body = ring * (1.0 - 0.28 * smoothstep(0.0, width, d)) + vec3(bead);
    col = mix(col, body, smoothstep(width + aa, width - aa, d));

    col += (hash21(gl_FragCoord.xy) - 0.5) / 255.0;
    col *= mix(0.62, 1.0, clamp(event.w, 0.0, 1.0));
    out_col = vec4(col, 1.0);
}
