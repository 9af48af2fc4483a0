#version 450

// Uses no descriptor set: it fits any set layout a test gives its pipeline.
layout(location = 0) in vec3 in_pos;
layout(location = 1) in vec2 in_tex;

layout(location = 0) out vec2 v_tex;

void main() {
    v_tex = in_tex;
    gl_Position = vec4(in_pos, 1.0);
}
