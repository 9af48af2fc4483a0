#version 450

// Paints a pair from the push block: the first image flat in (value1, value2, value3), the
// second with value0 / 255 in red and green set on the left half only, so a read-back shows
// both the values and the size that arrived.
layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 0, rgba8) uniform writeonly image2D first_image;
layout(set = 0, binding = 1, rgba8) uniform writeonly image2D second_image;

layout(push_constant) uniform Paint {
    float value0;
    float value1;
    float value2;
    float value3;
    float size;
} paint;

void main() {
    const ivec2 at = ivec2(gl_GlobalInvocationID.xy);
    if (float(at.x) >= paint.size || float(at.y) >= paint.size) {
        return;
    }
    imageStore(first_image, at, vec4(paint.value1, paint.value2, paint.value3, 1.0));
    const float left = float(at.x) < paint.size * 0.5 ? 1.0 : 0.0;
    imageStore(second_image, at, vec4(paint.value0 / 255.0, left, 0.0, 1.0));
}
