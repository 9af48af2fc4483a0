#version 450

// A quad laid out directly in clip space; the model matrix places it.
layout(location = 0) in vec3 in_pos;
layout(location = 1) in vec2 in_tex;

layout(set = 1, binding = 0) uniform Object {
    mat4 model;
    vec4 tint;
    vec4 ramp;
} object;

layout(location = 0) out vec2 v_tex;

void main() {
    v_tex = in_tex;
    gl_Position = object.model * vec4(in_pos, 1.0);
}
