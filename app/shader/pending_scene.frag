#version 450

// What a scene shows until its own fragment shader is written: one plain colour, so the scene
// can be chosen, spawned and placed like the finished ones.
layout(location = 0) in vec2 in_tex;
layout(location = 0) out vec4 out_col;

void main() {
    out_col = vec4(0.06, 0.1, 0.08, 1.0);
}
