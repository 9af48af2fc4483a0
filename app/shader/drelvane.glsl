// Small functions the scene shaders share: node coordinates, the pointer, taps, ripples and the
// unlock pulse. Texture coordinates run 0..1 from the node's top-left corner, y downwards.
#ifndef DRELVANE_GLSL
#define DRELVANE_GLSL

#include "scene_object.glsl"

// The short side of the node spans -1..1, the long side proportionally more; 0 is the centre.
vec2 drelvane_norm_to_uv(vec2 n) {
    vec2 uv = (n - 0.5) * 2.0;
    float aspect = dim.x / max(dim.y, 1.0);
    if (dim.x > dim.y) {
        uv.x *= aspect;
    } else {
        uv.y *= 1.0 / aspect;
    }
    return uv;
}

vec2 drelvane_uv(vec2 t) {
    return drelvane_norm_to_uv(t);
}

vec2 drelvane_touch_uv() {
    return drelvane_norm_to_uv(touch.xy);
}

int drelvane_ripple_slots() {
    return int(clamp(extra.z, 0.0, 8.0));
}

float drelvane_touch_energy() {
    return clamp(event.x, 0.0, 1.0);
}

// A fresh tap keeps at least 97 % of what pure decay from full strength leaves; the trail points
// of a drag start weaker.
bool drelvane_is_tap(vec4 ripple) {
    return ripple.w > 0.0 && ripple.w >= 0.97 * exp(-0.9 * ripple.z);
}

// 1 at the unlock, 0 after 1.6 s.
float drelvane_unlock_amount() {
    return clamp(1.0 - event.z / 1.6, 0.0, 1.0);
}

// A ripple is a ring travelling outwards at 1.35 uv units per second, 18 radians of phase per
// uv unit, with a sharp envelope around the ring and a fade over its lifetime.
float drelvane_ripple_height(vec2 p) {
    float h = 0.0;
    int slots = drelvane_ripple_slots();
    for (int i = 0; i < slots; ++i) {
        vec4 r = ripples[i];
        if (r.w > 0.0) {
            vec2 c = drelvane_norm_to_uv(r.xy);
            float d = length(p - c);
            float f = 1.35 * r.z;
            h += sin((d - f) * 18.0) * exp(-6.0 * abs(d - f)) * exp(-1.4 * r.z) * r.w;
        }
    }
    return h;
}

vec2 drelvane_ripple_gradient(vec2 p) {
    vec2 g = vec2(0.0);
    int slots = drelvane_ripple_slots();
    for (int i = 0; i < slots; ++i) {
        vec4 r = ripples[i];
        if (r.w > 0.0) {
            vec2 c = drelvane_norm_to_uv(r.xy);
            float d = length(p - c);
            float f = 1.35 * r.z;
            float term = sin((d - f) * 18.0) * exp(-6.0 * abs(d - f)) * exp(-1.4 * r.z) * r.w;
            g += normalize(p - c + vec2(0.00001)) * term;
        }
    }
    return g;
}

#endif
