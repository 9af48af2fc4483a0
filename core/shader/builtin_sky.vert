#version 450

// The sky fills the screen on the far plane, so it shows only where nothing nearer was drawn.
layout(location = 0) in vec3 in_pos;

layout(location = 0) out vec2 uv;

void main() {
    uv = in_pos.xy * 0.5 + 0.5;
    gl_Position = vec4(in_pos.xy, 1.0, 1.0);
}
