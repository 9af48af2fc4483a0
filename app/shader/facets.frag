#version 450
#extension GL_GOOGLE_include_directive : require

// A low-polygon dusk sky: flat Voronoi facets coloured from blue above through peach and rose
// to night below, each tilted to catch glints from a roaming light, from a dawn light rising
// after an unlock, from taps (which also push the facets apart) and from a held pointer.
#include "drelvane.glsl"

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;

const float TAU = 6.28318530718;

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

// Seven stops from the top (y = -1) to the bottom (y = 1).
vec3 dusk_ramp(float y) {
    const vec3 stops[7] =
        vec3[7](vec3(0.22, 0.36, 0.57), vec3(0.3, 0.54, 0.58), vec3(0.5, 0.67, 0.62),
                vec3(0.93, 0.76, 0.63), vec3(0.74, 0.47, 0.52), vec3(0.3, 0.19, 0.4),
                vec3(0.08, 0.06, 0.21));
    float x = clamp((y + 1.0) * 3.0, 0.0, 6.0);
    int i = min(int(floor(x)), 5);
    return mix(stops[i], stops[i + 1], smoothstep(0.0, 1.0, x - float(i)));
}

// How strongly a facet tilted towards `normal` at `centre` catches a light at `light`.
float glint_from(vec2 normal, vec2 centre, vec2 light, float spread) {
    vec2 to = light - centre;
    float d = length(to);
    vec2 dir = d > 0.0 ? to / d : normal;
    return pow(max(dot(normal, dir), 0.0), 6.0) * exp(-spread * d * d);
}

vec3 shade_cell(vec2 id, vec2 centre, float b, float t) {
    float h = hash21(id + 3.3);
    float h2 = hash21(id + 8.1);
    vec3 col = dusk_ramp(centre.y / b + 0.1 * (h - 0.5)) * (0.93 + 0.14 * h2) *
               (1.0 + 0.05 * sin(1.1 * t + 40.0 * h));

    float tilt = TAU * hash21(id + 12.7);
    vec2 normal = vec2(cos(tilt), sin(tilt));
    vec2 roaming = vec2(1.3 * sin(0.13 * t), 0.8 * cos(0.17 * t));
    float glint = 0.7 * glint_from(normal, centre, roaming, 1.2);

    float a = event.z;
    float dawn = pulse(a, 0.2, 2.6);
    vec2 dawn_light = vec2(0.0, mix(1.3 * b, -1.3 * b, smoothstep(0.0, 2.6, a)));
    glint += 1.4 * dawn * glint_from(normal, centre, dawn_light, 0.8);
    vec2 dd = centre - dawn_light;
    col += vec3(0.26, 0.13, 0.05) * dawn * exp(-1.5 * dot(dd, dd));

    int slots = drelvane_ripple_slots();
    for (int i = 0; i < slots; ++i) {
        vec4 rp = ripples[i];
        if (!drelvane_is_tap(rp) || rp.z >= 1.8) {
            continue;
        }
        glint +=
            pulse(rp.z, 0.1, 1.8) * glint_from(normal, centre, drelvane_norm_to_uv(rp.xy), 3.0);
    }
    glint += 0.9 * held_amount() * glint_from(normal, centre, drelvane_touch_uv(), 4.0);
    return col + vec3(1.0, 0.86, 0.68) * glint * 0.42;
}

void main() {
    vec2 uv = drelvane_uv(in_tex);
    float aspect = dim.x / max(dim.y, 1.0);
    float b = max(1.0, 1.0 / aspect);
    float t = dim.w;

    vec2 g = uv * 3.1;
    vec2 cell = floor(g);
    float d1 = 1e9;
    float d2 = 1e9;
    vec2 id1 = vec2(0.0);
    vec2 id2 = vec2(0.0);
    vec2 p1 = vec2(0.0);
    vec2 p2 = vec2(0.0);
    int slots = drelvane_ripple_slots();
    for (int y = -2; y <= 2; ++y) {
        for (int x = -2; x <= 2; ++x) {
            vec2 id = cell + vec2(float(x), float(y));
            vec2 rnd = vec2(hash21(id), hash21(id + 19.19));
            vec2 point = id + 0.5 + 0.38 * sin((0.2 + 0.3 * rnd.yx) * t + TAU * rnd);
            for (int i = 0; i < slots; ++i) {
                vec4 rp = ripples[i];
                if (!drelvane_is_tap(rp) || rp.z >= 1.2) {
                    continue;
                }
                vec2 away = point / 3.1 - drelvane_norm_to_uv(rp.xy);
                float dist = length(away);
                // A point right under the tap has no way out; it stays.
                vec2 dir = dist > 0.0 ? away / dist : vec2(0.0);
                point += 3.1 * dir * 0.06 * exp(-9.0 * dist * dist) * pulse(rp.z, 0.12, 1.2);
            }
            vec2 to = point - g;
            float d = dot(to, to);
            if (d < d1) {
                d2 = d1;
                id2 = id1;
                p2 = p1;
                d1 = d;
                id1 = id;
                p1 = point;
            } else if (d < d2) {
                d2 = d;
                id2 = id;
                p2 = point;
            }
        }
    }

    // Distance to the border between the two nearest facets, in node units.
    vec2 across = p2 - p1;
    float gap = length(across);
    float border = gap > 0.0 ? dot(0.5 * (p1 + p2) - g, across / gap) / 3.1 : 0.0;
    float px = max(fwidth(uv.y), 0.0001);

    vec3 own = shade_cell(id1, p1 / 3.1, b, t);
    vec3 next = shade_cell(id2, p2 / 3.1, b, t);
    vec3 col = mix(0.5 * (own + next), own, smoothstep(0.0, px, border));
    float seam = 1.0 - smoothstep(0.02, 0.03, border);
    col = mix(col, col * 1.1 + 0.012, seam);

    col *= 0.88 + 0.12 * (1.0 - smoothstep(0.3, 2.6, length(uv)));
    col *= mix(0.62, 1.0, clamp(event.w, 0.0, 1.0));
    out_col = vec4(col, 1.0);
}
