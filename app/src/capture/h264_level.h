#pragma once

#include <cstdint>
#include <string_view>

namespace drelvane::capture {

// The lowest H.264 level ("4.2", "5.2") whose frame size and macroblock rate hold a video of
// this size and frame rate; the highest level for anything larger.
std::string_view h264_level(std::uint32_t width, std::uint32_t height, std::uint32_t fps);

}  // namespace drelvane::capture
