#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/shared_bytes.h"

namespace core::vulkan {

class Texture;

// One drawable as the update thread hands it to the renderer. Mesh data stays shared with the
// scene's mesh; only the per-object block and the names are owned.
struct RenderObjectDesc {
    std::string pipeline;
    std::optional<std::vector<std::uint8_t>> uniforms;
    std::optional<std::string> texture_name;
    util::SharedBytes vertices;
    std::uint64_t id = 0;
    util::SharedIndices indices;  // null: not indexed
    util::SharedBytes instances;  // null: not instanced
    std::shared_ptr<Texture> texture;
    std::uint32_t vertex_count = 0;
    std::uint32_t vertex_stride = 0;
    std::uint32_t instance_count = 0;
    std::uint32_t shadow_instance_count = 0;
    bool visible = true;
    bool casts_shadow = true;

    // Texts and byte vectors are values and the rest is shared, so the plain copy is the one
    // the renderer expects.
    RenderObjectDesc clone() const { return *this; }
};

}  // namespace core::vulkan
