#pragma once

#include "util/result.h"

#include <cstdint>
#include <span>
#include <vector>

namespace core::platform {

// A window icon as 8-bit RGBA, rows top to bottom.
struct WindowIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

// Decodes an icon file in memory: from an ICO file the largest image (PNG or bitmap entry),
// or any single image file that stb_image reads (PNG above all).
util::Result<WindowIcon> decode_window_icon(std::span<const std::uint8_t> bytes);

}  // namespace core::platform
