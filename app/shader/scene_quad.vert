#version 450

// The quad of every scene: the unit square stretched over the scene's node by the model matrix.
layout(set = 0, binding = 0, std140) uniform FrameUBO {
    mat4 view;
    mat4 proj;
    vec4 light_dir_intensity;
} frame;

layout(set = 1, binding = 0, std140) uniform ObjectUBO {
    mat4 model;
    vec4 dim;
};

layout(location = 0) in vec3 in_pos;
layout(location = 1) in vec2 in_tex;

layout(location = 0) out vec2 out_tex;

void main() {
    out_tex = in_tex;
    gl_Position = frame.proj * frame.view * model * vec4(in_pos, 1.0);
}
