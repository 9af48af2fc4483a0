#version 450

// Green rises from the top edge to the bottom one and stays put; red scrolls sideways with
// time, a tenth of the width per second, so two frames a second apart differ everywhere.
layout(location = 0) in vec2 v_tex;
layout(location = 1) in float v_time;

layout(location = 0) out vec4 out_color;

void main() {
    out_color = vec4(fract(v_tex.x + 0.1 * v_time), v_tex.y, 0.5 + 0.5 * sin(v_time), 1.0);
}
