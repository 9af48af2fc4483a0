#version 450

// A density variant for tests: a sphere of radius 5.3 cells around the grid's centre, in
// cells, negative inside.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

layout(set = 0, binding = 5, std430) writeonly buffer Density {
    float density[];
};
layout(set = 0, binding = 6, std430) readonly buffer Edits {
    uint edit_words[];
};
layout(set = 0, binding = 7, std430) readonly buffer Params {
    float params[];
};

// Devices with less than 144 bytes of push constants read the block from binding 14.
#ifdef TERRAIN_PARAMS_UNIFORM
layout(set = 0, binding = 14, std140) uniform PushConstants {
#else
layout(push_constant) uniform PushConstants {
#endif
    vec4 config;
    vec4 offset;
} pc;

void main() {
    if (!(pc.config.w >= 0.0 && pc.config.w <= 4096.0)) {
        return;
    }
    int r = int(pc.config.w);
    ivec3 g = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(g, ivec3(r)))) {
        return;
    }
    vec3 centre = vec3(float(r - 1) * 0.5) + vec3(0.13, -0.21, 0.07);
    density[g.x + r * (g.y + r * g.z)] = length(vec3(g) - centre) - 5.3;
}
