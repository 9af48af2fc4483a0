#version 450
#extension GL_GOOGLE_include_directive : require

// Fills a surface-net slot's density grid with the terrain distance, carved by the edits.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

layout(set = 0, binding = 5, std430) writeonly buffer Density {
    float density[];
} volume;

layout(set = 0, binding = 6, std430) readonly buffer Edits {
    uvec4 header;
    uvec2 edit_table[16384];
    float edit_samples[];
} edits;

// Devices with less than 144 bytes of push constants read the block from binding 14.
#ifdef TERRAIN_PARAMS_UNIFORM
layout(set = 0, binding = 14, std140) uniform PushConstants {
#else
layout(push_constant) uniform PushConstants {
#endif
    vec4 config;  // scale, margin, sample spacing, samples per axis
    vec4 offset;  // world minimum corner, seed
} pc;

#include "terrain_sdf.glsl"

// The stored carve distance at a world point; 8 where no edit reached.
float edit_carve(vec3 p) {
    vec3 bf = floor(p / 16.0);
    // Checked as floats first: a point outside the key range (or NaN) has no edit.
    if (!(all(greaterThanEqual(bf, vec3(-512.0))) && all(lessThanEqual(bf, vec3(511.0))))) {
        return 8.0;
    }
    ivec3 b = ivec3(bf);
    uvec3 u = uvec3(b + 512);
    uint key = (u.x << 20) | (u.y << 10) | u.z;
    uint h = ((key * 0x9E3779B1u) >> 18) & 0x3FFFu;
    uint slot = 0xFFFFFFFFu;
    for (uint i = 0u; i < 32u; ++i) {
        uvec2 e = edits.edit_table[(h + i) & 0x3FFFu];
        if (e.x == 0u) {
            return 8.0;
        }
        if (e.x == key + 1u) {
            slot = e.y;
            break;
        }
    }
    if (slot >= 3072u) {
        return 8.0;
    }
    vec3 local = p - vec3(b) * 16.0;
    vec3 i0f = clamp(floor(local), vec3(0.0), vec3(15.0));
    vec3 f = local - i0f;
    uvec3 i0 = uvec3(i0f);
    uint base = slot * 4913u + i0.x + 17u * (i0.y + 17u * i0.z);
    float c000 = edits.edit_samples[base];
    float c100 = edits.edit_samples[base + 1u];
    float c010 = edits.edit_samples[base + 17u];
    float c110 = edits.edit_samples[base + 18u];
    float c001 = edits.edit_samples[base + 289u];
    float c101 = edits.edit_samples[base + 290u];
    float c011 = edits.edit_samples[base + 306u];
    float c111 = edits.edit_samples[base + 307u];
    return mix(mix(mix(c000, c100, f.x), mix(c010, c110, f.x), f.y),
               mix(mix(c001, c101, f.x), mix(c011, c111, f.x), f.y), f.z);
}

void main() {
    if (!(pc.config.w >= 0.0 && pc.config.w <= 4096.0)) {
        return;
    }
    int r = int(pc.config.w);
    ivec3 g = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(g, ivec3(r)))) {
        return;
    }
    TERRAIN_SEED = pc.offset.w;
    vec3 world = pc.offset.xyz + (vec3(g) - pc.config.y) * pc.config.z;
    float d = sdf3d(world / pc.config.x);
    d = max(d, -edit_carve(world) / pc.config.x);
    uint index = uint(g.x) + uint(r) * (uint(g.y) + uint(r) * uint(g.z));
    if (index < uint(volume.density.length())) {
        volume.density[index] = d;
    }
}
