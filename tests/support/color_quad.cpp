/*
 * Builds a flat-coloured quad as two triangles in clip space and packs it into a render-object
 * description. The floats are copied into a byte vector that the description shares, so it does
 * not depend on any local data.
 */
#include "support/color_quad.h"

#include <cstring>
#include <memory>
#include <utility>

namespace korvel_test {

std::vector<float> color_quad_vertices(float right, std::array<float, 4> color) {
    const float l = -1.0f;
    const float corners[6][2] = {{l, -1}, {right, -1}, {right, 1}, {l, -1}, {right, 1}, {l, 1}};
    std::vector<float> data;
    for (const auto& corner : corners) {
        // Four position floats and four colour floats make one 32-byte record, which vertex_stride
        // below must match; six records give 192 bytes.
        data.insert(data.end(), {corner[0], corner[1], 0.0f, 0.0f});
        data.insert(data.end(), color.begin(), color.end());
    }
    return data;
}

core::vulkan::RenderObjectDesc color_quad(std::uint64_t id, std::string pipeline, float right,
                                          std::array<float, 4> color) {
    const std::vector<float> data = color_quad_vertices(right, color);
    std::vector<std::uint8_t> bytes(data.size() * sizeof(float));
    std::memcpy(bytes.data(), data.data(), bytes.size());

    core::vulkan::RenderObjectDesc desc;
    desc.id = id;
    desc.pipeline = std::move(pipeline);
    desc.vertices = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    desc.vertex_count = 6;
    desc.vertex_stride = 8 * sizeof(float);
    desc.instance_count = 1;
    desc.casts_shadow = false;
    return desc;
}

}  // namespace korvel_test
