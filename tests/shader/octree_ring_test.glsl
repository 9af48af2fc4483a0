// The body of the test ring pass; OCTREE_TEST_HALF_GRID leaves the grid's right half out.

layout(local_size_x = 64) in;

layout(set = 0, binding = 5, std430) writeonly buffer Indices {
    uint indices[];
};
layout(set = 0, binding = 6, std430) buffer Counters {
    uint counters[];
};
layout(set = 0, binding = 9, std430) readonly buffer RingPlan {
    uint ring_plan[];
};

layout(push_constant) uniform Step {
    uint w0;
    uint w1;
    uint w2;
    uint w3;
};

void emit(uint a, uint b, uint c) {
    uint at = atomicAdd(counters[0], 3u);
    if (at + 3u <= w2) {
        indices[at] = a;
        indices[at + 1u] = b;
        indices[at + 2u] = c;
    }
}

void main() {
    uint id = gl_GlobalInvocationID.x;
    uint g = ring_plan[0];
    uint grid_vertices = ring_plan[1];
    if (id == 0u) {
        counters[3] = ring_plan[2];
        if (counters[2] == 0u) {
            atomicAdd(counters[1], g * g);
        }
        atomicAdd(counters[0], counters[6]);
        for (uint k = 0u; k < counters[4]; ++k) {
            uint v = grid_vertices + 3u * k;
            emit(v, v + 2u, v + 1u);
        }
    }
    if (id >= g * g || counters[2] == 0u) {
        return;
    }
    uint x = id % g;
    uint y = id / g;
#ifdef OCTREE_TEST_HALF_GRID
    if (x >= g / 2u) {
        return;
    }
#endif
    uint i00 = y * (g + 1u) + x;
    uint i10 = i00 + 1u;
    uint i01 = i00 + g + 1u;
    uint i11 = i01 + 1u;
    emit(i00, i10, i11);
    if (((x + y) & 1u) == 0u) {
        emit(i00, i11, i01);
    } else {
        emit(i00, i01, i11);
    }
}
