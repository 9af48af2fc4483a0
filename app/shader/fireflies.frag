#version 450

// A soft glowing dot: a white-hot core inside an amber glow and a wide faint halo.
layout(set = 0, binding = 0, std140) uniform FrameUBO {
    mat4 view;
    mat4 proj;
    vec4 light_dir_intensity;
}
frame;

layout(set = 1, binding = 0, std140) uniform ObjectUBO {
    mat4 model;
    vec4 dim;
};

layout(location = 0) in vec2 in_tex;
layout(location = 1) in vec4 in_instance;
layout(location = 2) in vec4 in_color;
layout(location = 0) out vec4 out_col;

void main() {
    vec2 uv = (in_tex - 0.5) * 2.0;
    float r = length(uv);
    float core = exp(-18.0 * r * r);
    float inner = exp(-4.5 * r * r);
    float halo = exp(-1.8 * r);
    vec3 col = vec3(1.0, 0.96, 0.72) * core + vec3(1.0, 0.66, 0.18) * inner * 0.75 +
               vec3(0.75, 0.34, 0.05) * halo * 0.32;
    float alpha = clamp(0.8 * core + 0.45 * inner + 0.12 * halo, 0.0, 1.0);
    out_col = vec4(col * in_color.rgb, alpha * in_color.a * in_instance.w);
}
