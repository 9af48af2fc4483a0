#version 450

// Depth-only pass of one object into a shadow map.

layout(set = 0, binding = 0) uniform ObjectUBO {
    mat4 model;
} object;

layout(push_constant) uniform PC {
    mat4 light_vp;
} pc;

layout(location = 0) in vec4 in_pos;
// The other two vectors of the vertex record are not needed for depth, but they are declared
// so the vertex input matches the shader's interface.
layout(location = 1) in vec4 in_second;
layout(location = 2) in vec4 in_third;

void main() {
    gl_Position = pc.light_vp * object.model * vec4(in_pos.xyz, 1.0);
}
