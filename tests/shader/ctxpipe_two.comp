#version 450

// Compute shaders without resources that differ only in their group size.
layout(local_size_x = 2) in;

void main() {
}
