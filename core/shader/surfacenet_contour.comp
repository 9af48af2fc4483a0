#version 450

// Connects the vertices the hermite pass placed into one quad per crossing cell edge.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

struct Vertex {
    vec4 vertex;  // w: the cell's corner mask
    vec4 normal;
    vec4 color;
};

layout(set = 0, binding = 0, std430) readonly buffer VertexBuffer {
    Vertex vertices[];
};
layout(set = 0, binding = 1, std430) writeonly buffer IndexBuffer {
    uint indices[];
};
layout(set = 0, binding = 2, std430) buffer GlobalVertexBuffer {
    uint vertex_shared;
};
layout(set = 0, binding = 3, std430) buffer GlobalIndexBuffer {
    uint index_shared;
};
layout(set = 0, binding = 4, std430) readonly buffer IdMapBuffer {
    uint id_map[];
};

// Devices with less than 144 bytes of push constants read the block from binding 14.
// The uniform form declares only what this pass reads: the std140 rules would spread the
// float array out, and the block's bytes must stay as the push form lays them.
#ifdef TERRAIN_PARAMS_UNIFORM
layout(set = 0, binding = 14, std140) uniform Constants {
    vec4 config;
    vec4 offset;
};
#else
layout(push_constant) uniform Constants {
    vec4 config;  // .y margin, .w samples per axis
    vec4 offset;
    float neighbor_scales[26];
    vec2 detail;
};
#endif

int margin;

int lookup(ivec3 c) {
    float at = float(c.x + margin) +
               config.w * (float(c.y + margin) + config.w * float(c.z + margin));
    if (!(at >= 0.0 && at < float(id_map.length()))) {
        return -1;
    }
    uint id = id_map[uint(at)];
    if (id == 0xFFFFFFFFu || id >= uint(vertices.length())) {
        return -1;
    }
    return int(id);
}

void main() {
    if (vertex_shared == 0u) {
        return;
    }
    ivec3 uv = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(vec3(uv), vec3(config.w)))) {
        return;
    }
    if (!(config.y >= 0.0 && config.y <= 64.0 && config.w >= 0.0 && config.w <= 4096.0)) {
        return;
    }
    margin = int(config.y);
    int r = int(config.w);
    int k_cells = r - 2 * margin - 1;
    ivec3 cell = uv - margin;
    if (any(greaterThanEqual(cell, ivec3(k_cells + margin)))) {
        return;
    }
    int index = lookup(cell);
    if (index < 0) {
        return;
    }
    float mask = vertices[index].vertex.w;
    if (!(mask >= 0.0 && mask <= 255.0)) {
        return;
    }
    int corners = int(mask);
    if (corners == 0 || corners == 255) {
        return;
    }
    int inside7 = (corners >> 7) & 1;
    const int starts[3] = int[3](3, 5, 6);
    for (int k = 0; k < 3; ++k) {
        int a = starts[k];
        int inside_a = (corners >> a) & 1;
        if (inside_a == inside7) {
            continue;
        }
        int w0 = index;
        int w1;
        int w2;
        int w3;
        if (k == 0) {
            w1 = lookup(cell + ivec3(0, 0, 1));
            w2 = lookup(cell + ivec3(0, 1, 0));
            w3 = lookup(cell + ivec3(0, 1, 1));
        } else if (k == 1) {
            w1 = lookup(cell + ivec3(0, 0, 1));
            w2 = lookup(cell + ivec3(1, 0, 0));
            w3 = lookup(cell + ivec3(1, 0, 1));
        } else {
            w1 = lookup(cell + ivec3(0, 1, 0));
            w2 = lookup(cell + ivec3(1, 0, 0));
            w3 = lookup(cell + ivec3(1, 1, 0));
        }
        if (w1 < 0 || w2 < 0 || w3 < 0) {
            continue;
        }
        uint idx = atomicAdd(index_shared, 6u);
        // The counter keeps counting past the buffer; the read-back cuts it to what fits.
        if (idx > uint(indices.length()) || uint(indices.length()) - idx < 6u) {
            continue;
        }
        bool flip = (inside_a != 0) != (k == 1);
        if (flip) {
            indices[idx] = uint(w0);
            indices[idx + 1u] = uint(w3);
            indices[idx + 2u] = uint(w1);
            indices[idx + 3u] = uint(w0);
            indices[idx + 4u] = uint(w2);
            indices[idx + 5u] = uint(w3);
        } else {
            indices[idx] = uint(w0);
            indices[idx + 1u] = uint(w1);
            indices[idx + 2u] = uint(w3);
            indices[idx + 3u] = uint(w0);
            indices[idx + 4u] = uint(w3);
            indices[idx + 5u] = uint(w2);
        }
    }
}
