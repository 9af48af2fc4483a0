// The two blocks every scene quad fragment shader declares: the renderer's frame block and the
// scene form of the object block. The member names are read directly by the shared functions.
#ifndef DRELVANE_SCENE_OBJECT_GLSL
#define DRELVANE_SCENE_OBJECT_GLSL

layout(set = 0, binding = 0, std140) uniform FrameUBO {
    mat4 view;
    mat4 proj;
    vec4 light_dir_intensity;
} frame;

layout(set = 1, binding = 0, std140) uniform ObjectUBO {
    mat4 model;
    vec4 dim;         // node width, height; scene clock; animation time
    vec4 event;       // press energy, since release, unlock age, awake
    vec4 touch;       // pointer x, y (0..1 over the node), velocity x, y
    vec4 ripples[8];  // centre x, y (0..1 over the node), age, strength
    vec4 extra;       // since locked or off, since screen on, slots in use, hold time
    vec4 bg;          // per scene: a colour, seeds or a speed
};

#endif
