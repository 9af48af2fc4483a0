#version 450

// The object's block is set 2: set 1 is the pipeline's material set.
layout(location = 0) in vec3 in_pos;
layout(location = 1) in vec2 in_tex;

layout(set = 2, binding = 0) uniform Object {
    mat4 model;
    vec4 tint;
    vec4 ramp;
} object;

void main() {
    gl_Position = object.model * vec4(in_pos, 1.0);
}
