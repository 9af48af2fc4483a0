#version 450

// The debug cube: corners in model space, one colour carried by the mesh.
layout(set = 0, binding = 0) uniform FrameUBO {
    mat4 view;
    mat4 proj;
    vec4 light_dir_intensity;
} frame;

layout(set = 1, binding = 0) uniform ObjectUBO {
    mat4 model;
} object;

layout(location = 0) in vec3 in_pos;
layout(location = 1) in vec4 in_col;

layout(location = 0) out vec4 v_color;

void main() {
    v_color = in_col;
    gl_Position = frame.proj * frame.view * object.model * vec4(in_pos, 1.0);
}
