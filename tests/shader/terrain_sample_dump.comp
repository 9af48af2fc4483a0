#version 450

// A hermite variant for tests that meshes nothing: it copies every density sample into the
// vertex buffer (sample g's value in vertices[g].vertex.x) and leaves the counters at 0, so the
// job comes back as the slot's own buffers and shows what the density pass wrote. The pass runs
// ceil((R - 1) / 8) groups per axis, which reaches every sample unless R - 1 is a multiple of 8.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

struct Vertex {
    vec4 vertex;
    vec4 normal;
    vec4 color;
};

layout(set = 0, binding = 0, std430) buffer VertexBuffer {
    Vertex vertices[];
};
layout(set = 0, binding = 5, std430) readonly buffer Density {
    float density[];
};

#ifdef TERRAIN_PARAMS_UNIFORM
layout(set = 0, binding = 14, std140) uniform Constants {
    vec4 config;
    vec4 offset;
};
#else
layout(push_constant) uniform Constants {
    vec4 config;
    vec4 offset;
    float neighbor_scales[26];
    vec2 detail;
};
#endif

void main() {
    if (!(config.w >= 2.0 && config.w <= 4096.0)) {
        return;
    }
    int r = int(config.w);
    ivec3 g = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(g, ivec3(r)))) {
        return;
    }
    uint i = uint(g.x + r * (g.y + r * g.z));
    if (i >= uint(vertices.length())) {
        return;
    }
    vertices[i].vertex = vec4(density[i], 0.0, 0.0, 0.0);
}
