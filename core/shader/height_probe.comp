#version 450
#extension GL_GOOGLE_include_directive : require

// Finds the ground in one vertical column: march down from the top, then bisect the first hit.
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

layout(set = 0, binding = 0, std430) writeonly buffer ProbeBuffer {
    float heights[];
};

layout(push_constant) uniform ProbePC {
    vec4 config;  // x, z, top, scale (world units)
    float seed;
};

#include "terrain_sdf.glsl"

float column(float y) {
    return sdf3d(vec3(config.x, y, config.y) / config.w);
}

void main() {
    TERRAIN_SEED = seed;
    float top = config.z;
    float bottom = -top;
    float step_size = config.z / 128.0;
    bool found = false;
    float y = top;
    for (int i = 0; i < 256 && y >= bottom; ++i) {
        if (column(y) < 0.0) {
            found = true;
            break;
        }
        y -= step_size;
    }
    float hit = y;
    if (found) {
        float s = step_size;
        for (int i = 0; i < 18; ++i) {
            s *= 0.5;
            if (column(y + s) < 0.0) {
                y += s;
            }
        }
        hit = y;
    }
    heights[0] = hit;
    heights[1] = found ? 1.0 : 0.0;
}
