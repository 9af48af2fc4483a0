#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace core::vulkan {

// One build of the GPU octree mesher. The shaders are shared; everything else is owned, so a
// copy is deep where it has to be.
struct OctreeRequest {
    std::string build_pipeline_name;
    std::string vertex_pipeline;
    std::vector<std::uint32_t> header_words;  // initial words of the 512-word header
    std::shared_ptr<const std::vector<std::uint8_t>> build_shader;
    std::shared_ptr<const std::vector<std::uint8_t>> vertex_shader;  // null: none brought
    std::int32_t vertex_constant_a = 0;
    std::int32_t vertex_constant_b = 0;
    std::int32_t levels = 0;
    float root_extent = 0.0f;
    std::uint8_t color_from_position = 0;
    std::uint8_t direct = 0;
    std::vector<float> params;  // the object's signed-distance parameters
    float unit = 0.0f;
};

}  // namespace core::vulkan
