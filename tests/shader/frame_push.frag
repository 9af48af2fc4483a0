#version 450

// Paints the first vector of the pushed shadow uniform block, to show that it arrived.
layout(location = 0) in vec4 v_color;

layout(push_constant) uniform Pushed {
    vec4 color;
} pushed;

layout(location = 0) out vec4 out_color;

void main() {
    out_color = pushed.color;
}
