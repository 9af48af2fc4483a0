#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/shared_bytes.h"

namespace core::vulkan {

// A block of texels that a scene publishes under a name; a render context turns it into a GPU
// texture the first time something asks for the name.
struct ProceduralTexture {
    std::string name;
    // Laid out as `format` requires, rows top to bottom with no gaps between them.
    util::SharedBytes pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t format = 0;  // a VkFormat value
};

// The registry lives for the whole process and is never emptied. A poisoned lock makes
// registration do nothing and every lookup come back empty.

// Replaces the pixels, size and format of the entry of that name (which keeps its place), or
// appends a new entry.
void register_procedural_texture(std::string name, util::SharedBytes pixels, std::uint32_t width,
                                 std::uint32_t height, std::uint32_t format);

// A copy of the entry of that name; the pixels are shared, not copied.
std::optional<ProceduralTexture> find_procedural_texture(std::string_view name);

}  // namespace core::vulkan
