#version 450

// One firefly sprite: the unit quad scaled to the instance's size and moved to its top-left
// corner in window pixels.
layout(set = 0, binding = 0, std140) uniform FrameUBO {
    mat4 view;
    mat4 proj;
    vec4 light_dir_intensity;
}
frame;

layout(set = 1, binding = 0, std140) uniform ObjectUBO {
    mat4 model;
    vec4 dim;  // node visual x, y; 0; animation time
};

layout(location = 0) in vec3 in_pos;
layout(location = 1) in vec2 in_tex;
layout(location = 2) in vec4 in_instance;  // x, y, size, intensity
layout(location = 3) in vec4 in_color;

layout(location = 0) out vec2 out_tex;
layout(location = 1) out vec4 out_instance;
layout(location = 2) out vec4 out_color;

void main() {
    vec3 position = vec3(in_pos.xy * in_instance.z + in_instance.xy, 0.0);
    gl_Position = frame.proj * frame.view * model * vec4(position, 1.0);
    out_tex = in_tex;
    out_instance = in_instance;
    out_color = in_color;
}
