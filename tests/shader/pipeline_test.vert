#version 450

// Quad vertices as the scenes lay them out: the frame set (set 0) and the object's own set
// (set 1) both reach the vertex stage.
layout(location = 0) in vec3 in_pos;
layout(location = 1) in vec2 in_tex;

layout(set = 0, binding = 0) uniform Frame {
    mat4 view_proj;
} frame;

layout(set = 1, binding = 0) uniform Object {
    mat4 model;
} object;

layout(location = 0) out vec2 v_tex;

void main() {
    v_tex = in_tex;
    gl_Position = frame.view_proj * object.model * vec4(in_pos, 1.0);
}
