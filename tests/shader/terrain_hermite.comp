#version 450

// A hermite variant for tests: one vertex per crossing cell, started at the mean of the edge
// crossings and pulled onto the trilinear surface of the cell by a few Newton steps.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

struct Vertex {
    vec4 vertex;
    vec4 normal;
    vec4 color;
};

layout(set = 0, binding = 0, std430) buffer VertexBuffer {
    Vertex vertices[];
};
layout(set = 0, binding = 1, std430) buffer IndexBuffer {
    uint indices[];
};
layout(set = 0, binding = 2, std430) buffer GlobalVertexBuffer {
    uint vertex_shared;
};
layout(set = 0, binding = 3, std430) buffer GlobalIndexBuffer {
    uint index_shared;
};
layout(set = 0, binding = 4, std430) buffer IdMapBuffer {
    uint id_map[];
};
layout(set = 0, binding = 5, std430) readonly buffer Density {
    float density[];
};

// Devices with less than 144 bytes of push constants read the block from binding 14.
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

int r;

float sample_at(ivec3 p) {
    return density[p.x + r * (p.y + r * p.z)];
}

float trilinear(vec3 f, float d[8]) {
    float x00 = mix(d[0], d[4], f.x);
    float x01 = mix(d[1], d[5], f.x);
    float x10 = mix(d[2], d[6], f.x);
    float x11 = mix(d[3], d[7], f.x);
    return mix(mix(x00, x01, f.z), mix(x10, x11, f.z), f.y);
}

void main() {
    if (!(config.w >= 2.0 && config.w <= 4096.0)) {
        return;
    }
    r = int(config.w);
    ivec3 cell = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(cell, ivec3(r - 1)))) {
        return;
    }
    float d[8];
    int mask = 0;
    for (int i = 0; i < 8; ++i) {
        ivec3 o = ivec3((i >> 2) & 1, (i >> 1) & 1, i & 1);
        d[i] = sample_at(cell + o);
        if (d[i] < 0.0) {
            mask |= 1 << i;
        }
    }
    if (mask == 0 || mask == 255) {
        return;
    }
    vec3 sum = vec3(0.0);
    float crossings = 0.0;
    for (int a = 0; a < 8; ++a) {
        for (int bit = 1; bit <= 4; bit <<= 1) {
            int b = a | bit;
            if (b == a || ((mask >> a) & 1) == ((mask >> b) & 1)) {
                continue;
            }
            vec3 pa = vec3((a >> 2) & 1, (a >> 1) & 1, a & 1);
            vec3 pb = vec3((b >> 2) & 1, (b >> 1) & 1, b & 1);
            sum += mix(pa, pb, d[a] / (d[a] - d[b]));
            crossings += 1.0;
        }
    }
    vec3 f = sum / crossings;
    vec3 grad = vec3(0.0);
    for (int step = 0; step < 6; ++step) {
        float h = 1e-3;
        float v = trilinear(f, d);
        grad = vec3(trilinear(f + vec3(h, 0, 0), d) - trilinear(f - vec3(h, 0, 0), d),
                    trilinear(f + vec3(0, h, 0), d) - trilinear(f - vec3(0, h, 0), d),
                    trilinear(f + vec3(0, 0, h), d) - trilinear(f - vec3(0, 0, h), d)) /
               (2.0 * h);
        float g2 = dot(grad, grad);
        if (g2 < 1e-12) {
            break;
        }
        f = clamp(f - v * grad / g2, vec3(0.0), vec3(1.0));
    }
    uint id = atomicAdd(vertex_shared, 1u);
    if (id >= uint(vertices.length())) {
        return;
    }
    Vertex vert;
    vert.vertex = vec4(vec3(cell) + f, float(mask));
    vert.normal = vec4(normalize(grad), 0.0);
    vert.color = vec4(1.0);
    vertices[id] = vert;
    id_map[cell.x + r * (cell.y + r * cell.z)] = id;
}
