#version 450

// One of three vertex shaders that differ only in their scale, so each has its own bytes.
layout(location = 0) in vec3 in_pos;

void main() {
    gl_Position = vec4(in_pos * 0.5, 1.0);
}
