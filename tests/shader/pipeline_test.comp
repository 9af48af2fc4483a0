#version 450

layout(local_size_x = 64) in;

layout(set = 1, binding = 0) buffer Values {
    float values[];
};

layout(push_constant) uniform Push {
    float scale;
} push;

void main() {
    values[gl_GlobalInvocationID.x] *= push.scale;
}
