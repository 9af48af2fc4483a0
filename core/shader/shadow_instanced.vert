#version 450

// Depth-only pass of an instanced object: each instance is placed by its own position, scale
// and yaw; the object's model matrix is not applied.

layout(push_constant) uniform PC {
    mat4 light_vp;
} pc;

layout(location = 0) in vec4 in_pos;
layout(location = 1) in vec4 in_second;
layout(location = 2) in vec4 in_third;
layout(location = 3) in vec4 in_inst_pos_scale;
layout(location = 4) in vec4 in_inst_yaw_tint;

void main() {
    float yaw = in_inst_yaw_tint.x;
    float c = cos(yaw);
    float s = sin(yaw);
    mat3 rot = mat3(vec3(c, 0.0, -s), vec3(0.0, 1.0, 0.0), vec3(s, 0.0, c));
    vec3 world = in_inst_pos_scale.xyz + rot * (in_pos.xyz * in_inst_pos_scale.w);
    gl_Position = pc.light_vp * vec4(world, 1.0);
}
