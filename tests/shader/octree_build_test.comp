#version 450

// An octree build for tests: every refinement splits each node of the current level into
// eight, and the host's later passes only leave a trace. Each step appends
// w0 | w1 << 8 | w3 << 16 to header words 24 on (count in word 21), so a dump shows the
// sequence the host recorded. The last prepare lays out a flat grid of 2^levels quads a side
// over the leaves at z = 0, for the vertex and ring passes (bindings 0 and 9).
layout(local_size_x = 64) in;

layout(set = 0, binding = 0, std430) buffer VertexPlan {
    uint vertex_plan[];
};
layout(set = 0, binding = 2, std430) readonly buffer Positions {
    vec4 positions[];
};
layout(set = 0, binding = 3, std430) readonly buffer Normals {
    vec4 normals[];
};
layout(set = 0, binding = 6, std430) readonly buffer Counters {
    uint counters[];
};
layout(set = 0, binding = 8, std430) buffer Nodes {
    uint nodes[];
};
layout(set = 0, binding = 9, std430) buffer RingPlan {
    uint ring_plan[];
};
layout(set = 0, binding = 10, std430) buffer NodeData {
    uint node_data[];
};
layout(set = 0, binding = 11, std430) buffer Header {
    uint header[];
};
layout(set = 0, binding = 12, std430) buffer Indirect {
    uint indirect[];
};
layout(set = 0, binding = 13, std430) writeonly buffer Direct {
    vec4 direct[];
};

layout(push_constant) uniform Step {
    uint w0;
    uint w1;
    uint w2;
    uint w3;
};

const uint kTraceCount = 21u;
const uint kTrace = 24u;
const uint kTraceEnd = 64u;
const uint kLevelCounts = 496u;

void set_groups(uint offset, uint groups) {
    indirect[offset / 4u] = groups;
    indirect[offset / 4u + 1u] = 1u;
    indirect[offset / 4u + 2u] = 1u;
}

uint groups_for(uint n) {
    return max((n + 63u) / 64u, 1u);
}

void trace() {
    uint at = kTrace + header[kTraceCount];
    if (at < kTraceEnd) {
        header[at] = (w0 & 0xFFu) | ((w1 & 0xFFu) << 8) | ((w3 & 0xFFu) << 16);
    }
    header[kTraceCount] += 1u;
}

void main() {
    uint id = gl_GlobalInvocationID.x;
    if (w0 == 1u) {
        // Refine: the node at cur + id gets its eight children after the current level.
        uint cur = header[1];
        uint count = header[2];
        if (id == 0u) {
            trace();
        }
        if (id >= count || cur + count + 8u * (id + 1u) > header[18]) {
            return;
        }
        uint node = cur + id;
        uint first = cur + count + 8u * id;
        nodes[8u * node + 4u] = first;
        for (uint k = 0u; k < 8u; ++k) {
            uint child = first + k;
            nodes[8u * child + 0u] = 2u * nodes[8u * node + 0u] + (k & 1u);
            nodes[8u * child + 1u] = 2u * nodes[8u * node + 1u] + ((k >> 1) & 1u);
            nodes[8u * child + 2u] = 2u * nodes[8u * node + 2u] + (k >> 2);
            nodes[8u * child + 3u] = nodes[8u * node + 3u] + 1u;
            nodes[8u * child + 4u] = 0u;
            nodes[8u * child + 5u] = node;
            node_data[16u * child + 0u] = child;
            node_data[16u * child + 1u] = w2;  // the extent of the cell split
            node_data[16u * child + 2u] = w1;
        }
        return;
    }
    if (w0 == 7u) {
        // Direct: finished vertices straight into the mesh buffer.
        if (id == 0u) {
            trace();
        }
        if (id < counters[2]) {
            vec4 p = positions[id];
            direct[3u * id] = p;
            direct[3u * id + 1u] = normals[id];
            direct[3u * id + 2u] = w3 != 0u ? vec4(p.xyz, 1.0) : vec4(1.0);
        }
        return;
    }
    if (id != 0u) {
        return;
    }
    if (w0 == 0u) {
        // The request's words may fill the trace and the level counts: they start afresh.
        header[kTraceCount] = 0u;
        for (uint l = 0u; l < 12u; ++l) {
            header[kLevelCounts + l] = 0u;
        }
    }
    trace();
    if (w0 == 0u) {
        header[0] = 1u;
        header[1] = 0u;
        header[2] = 1u;
        header[3] = 0u;
        header[4] = 0u;
        for (uint k = 0u; k < 8u; ++k) {
            nodes[k] = 0u;
        }
        node_data[0] = 0u;
        set_groups(0u, 1u);
        set_groups(12u, 1u);
        set_groups(24u, 1u);
        set_groups(36u, 1u);
    } else if (w0 == 2u && w3 == 0u) {
        // Finish level w1: the children become the current level.
        uint cur = header[1];
        uint count = header[2];
        uint made = min(8u * count, header[18] - min(header[18], cur + count));
        made -= made % 8u;
        header[1] = cur + count;
        header[2] = made;
        header[0] = cur + count + made;
        if (w1 < 12u) {
            header[kLevelCounts + w1] = made;
        }
        set_groups(0u, groups_for(made));
    } else if (w0 == 2u && w3 == 2u) {
        // The grid over the leaves at z = 0: one quad per leaf.
        uint level = nodes[8u * header[1] + 3u];
        uint g = 1u << level;
        uint grid_vertices = (g + 1u) * (g + 1u);
        vertex_plan[0] = g;
        vertex_plan[1] = grid_vertices;
        ring_plan[0] = g;
        ring_plan[1] = grid_vertices;
        ring_plan[2] = header[2];  // leaves
        header[3] = g * g;         // slots: one per quad
        header[4] = grid_vertices;
        set_groups(24u, groups_for(grid_vertices));
        set_groups(36u, groups_for(g * g));
    } else {
        // Prepare (w3 = 1) and passes 3, 4 and 6: counted, nothing more.
        header[5] += 1u;
    }
}
