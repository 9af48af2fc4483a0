// The body of the test vertex pass; OCTREE_TEST_LIFT raises its grid.
#ifndef OCTREE_TEST_LIFT
#define OCTREE_TEST_LIFT 0.0
#endif

layout(local_size_x = 64) in;

layout(set = 0, binding = 0, std430) readonly buffer VertexPlan {
    uint vertex_plan[];
};
layout(set = 0, binding = 2, std430) writeonly buffer Positions {
    vec4 positions[];
};
layout(set = 0, binding = 3, std430) writeonly buffer Normals {
    vec4 normals[];
};
layout(set = 0, binding = 6, std430) buffer Counters {
    uint counters[];
};
layout(set = 0, binding = 7, std430) readonly buffer Params {
    float params[];
};

layout(push_constant) uniform Step {
    uint w0;
    uint w1;
    uint w2;
    uint w3;
};

void main() {
    uint id = gl_GlobalInvocationID.x;
    uint g = vertex_plan[0];
    uint grid_vertices = vertex_plan[1];
    uint strays = w1;
    if (id == 0u) {
        counters[2] = grid_vertices + 3u * strays;
        counters[4] = strays;
        counters[6] = w3;
    }
    if (id < grid_vertices) {
        vec2 at = vec2(float(id % (g + 1u)), float(id / (g + 1u))) * params[0];
        positions[id] = vec4(at, params[1] + OCTREE_TEST_LIFT, 1.0);
        normals[id] = vec4(0.0, 0.0, 1.0, 0.0);
    }
    if (id < 3u * strays) {
        uint k = id / 3u;
        uint corner = id % 3u;
        vec2 at = vec2(1000.0 + 10.0 * float(k) + float(corner == 1u), float(corner == 2u));
        positions[grid_vertices + id] = vec4(at, 0.0, 1.0);
        normals[grid_vertices + id] = vec4(0.0, 0.0, 1.0, 0.0);
    }
}
