#version 450
#extension GL_GOOGLE_include_directive : require

// Evaluates the shared scene functions, one group of cases per pixel column.
#include "../../app/shader/drelvane.glsl"

layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;

float flag(bool b) {
    return b ? 1.0 : 0.0;
}

void main() {
    int column = int(gl_FragCoord.x);
    vec3 v = vec3(0.0);
    if (column == 0) {
        v = vec3(drelvane_uv(vec2(1.0)) / 2.0, -drelvane_norm_to_uv(vec2(0.0)).x / 2.0);
    } else if (column == 1) {
        v = vec3(flag(drelvane_is_tap(vec4(0.5, 0.5, 0.0, 0.9))),
                 flag(drelvane_is_tap(vec4(0.5, 0.5, 0.0, 1.0))),
                 flag(drelvane_is_tap(vec4(0.5, 0.5, 0.0, 0.0))));
    } else if (column == 2) {
        v = vec3(flag(drelvane_is_tap(vec4(0.0, 0.0, 1.0, 0.41))),
                 flag(drelvane_is_tap(vec4(0.0, 0.0, 1.0, 0.38))), drelvane_unlock_amount());
    } else {
        v = vec3(float(drelvane_ripple_slots()) / 8.0, drelvane_touch_energy(),
                 drelvane_touch_uv().x / 4.0 + 0.5);
    }
    out_col = vec4(v, 1.0);
}
