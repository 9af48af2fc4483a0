#version 450

// A body probe for tests: value k of point i is 1000 k + 100 x + 10 y + z.
layout(local_size_x = 64) in;

layout(set = 0, binding = 0, std430) writeonly buffer Results {
    float results[];
};
layout(set = 0, binding = 5, std430) readonly buffer Points {
    float points[];
};

layout(push_constant) uniform Probe {
    uint count;
    uint flags;
    uint per_point;
    uint zero;
};

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= count) {
        return;
    }
    vec3 p = vec3(points[3 * i], points[3 * i + 1], points[3 * i + 2]);
    for (uint k = 0u; k < per_point; ++k) {
        results[i * per_point + k] = 1000.0 * float(k) + 100.0 * p.x + 10.0 * p.y + p.z;
    }
}
