#version 450

// One colour, unlit: the frame block is declared as in every scene shader, but the plain quad
// keeps its colour whatever the scene's light does.
layout(set = 0, binding = 0) uniform FrameUBO {
    mat4 view;
    mat4 proj;
    vec4 light_dir_intensity;
} frame;

layout(set = 1, binding = 0) uniform ObjectUBO {
    mat4 model;
    vec4 color;
} object;

layout(location = 0) in vec2 v_tex;

layout(location = 0) out vec4 out_color;

void main() {
    out_color = object.color;
}
