#version 450

// Reads only the object's own set, so a test can draw without a frame set.
layout(location = 0) in vec3 in_pos;
layout(location = 1) in vec2 in_tex;

layout(set = 1, binding = 0) uniform Object {
    mat4 model;
} object;

layout(location = 0) out vec2 v_tex;

void main() {
    v_tex = in_tex;
    gl_Position = object.model * vec4(in_pos, 1.0);
}
