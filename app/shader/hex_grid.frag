#version 450
#extension GL_GOOGLE_include_directive : require

// Hexagonal grey plates with glowing seams: an energy field wanders over the grid, a held press
// gathers it under the pointer, an unlock boots the grid from the centre outwards and a tap
// dips its plate and sends surges cell by cell along the grid.
#include "drelvane.glsl"

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;

const float SQRT3 = 1.7320508;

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

// Pointy-topped hexagons of unit width: the position inside the nearest one (xy) and its id
// (zw), whose centre lies at id * (1, sqrt 3); the offset rows have half-integer ids.
vec4 hex_cell(vec2 p) {
    const vec2 r = vec2(1.0, SQRT3);
    const vec2 h = 0.5 * r;
    vec2 a = mod(p, r) - h;
    vec2 b = mod(p - h, r) - h;
    vec2 local = dot(a, a) < dot(b, b) ? a : b;
    vec2 id = round((p - local) / r * 2.0) * 0.5;
    return vec4(local, id);
}

void main() {
    vec2 uv = drelvane_uv(in_tex);
    float t = dim.w;
    float a = event.z;
    float held = held_amount();
    vec2 tp = drelvane_touch_uv();

    vec4 hc = hex_cell(10.0 * uv);
    vec2 local = hc.xy;
    vec2 id = hc.zw;
    vec2 grid_centre = id * vec2(1.0, SQRT3);
    vec2 centre = grid_centre / 10.0;
    float gate = hash21(id + 4.7);
    vec2 al = abs(local);
    float edge = 0.5 - max(dot(al, vec2(0.5, 0.8660254)), al.x);

    float field = 0.0;
    for (int i = 0; i < 3; ++i) {
        float fi = float(i);
        vec2 spot =
            vec2(sin(t * (0.07 + 0.03 * fi) + 2.1 * fi), cos(t * (0.05 + 0.02 * fi) + 4.3 * fi)) *
            vec2(0.8, 1.2);
        vec2 d = centre - spot;
        field += exp(-5.0 * dot(d, d));
    }
    vec2 dp = centre - tp;
    field += exp(-18.0 * dot(dp, dp)) * held * 1.3;
    float energy = smoothstep(0.32, 0.95, field * (0.6 + 0.5 * gate)) *
                   (0.8 + 0.2 * sin(1.3 * t + 30.0 * gate));

    float boot = pulse(a - 0.55 * length(centre) - 0.25 * gate, 0.08, 0.85);
    energy += 1.2 * boot;

    float surge = 0.0;
    float dip = 0.0;
    int slots = drelvane_ripple_slots();
    for (int i = 0; i < slots; ++i) {
        vec4 rp = ripples[i];
        if (!drelvane_is_tap(rp)) {
            continue;
        }
        float age = rp.z;
        vec2 tapped = hex_cell(10.0 * drelvane_norm_to_uv(rp.xy)).zw * vec2(1.0, SQRT3);
        // Steps between the two cells, through axial hexagon coordinates.
        vec2 dc = tapped - grid_centre;
        float aq = dc.x - dc.y / SQRT3;
        float ar = 2.0 * dc.y / SQRT3;
        float steps = round((abs(aq) + abs(ar) + abs(aq + ar)) * 0.5);
        float arrive = 7.0 * age - steps;
        float branch =
            step(hash21(id + vec2(float(i) * 7.3, 2.9)), 0.72 + 0.28 * exp(-0.8 * steps));
        surge += exp(-0.6 * arrive * arrive) * exp(-1.3 * age) * branch *
                 (1.0 - smoothstep(2.0, 5.5, steps));
        dip += exp(-6.0 * steps * steps) * exp(-2.6 * age) * smoothstep(0.0, 0.05, age);
    }
    energy += 1.5 * surge;

    float tone = 0.205 - 0.06 * local.y + 0.012 * (gate - 0.5);
    vec3 plate = vec3(tone, tone, tone * 1.02);
    // The plate's very centre has no direction; the bevel only shows near the edge anyway.
    float ll = length(local);
    vec2 direction = ll > 0.0 ? local / ll : vec2(0.0);
    plate += 0.1 * dot(direction, vec2(-0.45, -0.89)) * (1.0 - smoothstep(0.03, 0.1, edge));
    plate *= 1.0 - 0.55 * dip;
    vec3 col = mix(vec3(0.012, 0.014, 0.018), plate, smoothstep(0.012, 0.042, edge));

    vec3 glow_col =
        mix(vec3(0.03, 0.34, 1.0), vec3(0.2, 0.85, 1.0), clamp(surge + 0.7 * boot, 0.0, 1.0));
    col += glow_col * (energy * (1.1 * exp(-26.0 * edge) + 0.1 * exp(-7.0 * edge)) + 0.25 * dip);

    col *= 0.62 + 0.38 * (1.0 - smoothstep(0.2, 2.4, length(uv)));
    col *= mix(0.62, 1.0, clamp(event.w, 0.0, 1.0));
    out_col = vec4(col, 1.0);
}
