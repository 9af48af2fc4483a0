#version 450

// No vertex input and no sets: only the pipeline's layout matters to the material tests.
void main() {
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}
