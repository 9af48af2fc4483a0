#pragma once

#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace core::vulkan {

// What to do with the image of an offscreen render.
struct OffscreenSave {
    std::filesystem::path path;
    // True: the alpha byte of every pixel is dropped and an RGB image is written.
    bool drop_alpha = false;
};

// The first three bytes of each 4-byte pixel, for at most width × height pixels and at most
// the whole pixels `rgba` holds.
std::vector<std::uint8_t> rgba_to_rgb(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                      std::uint32_t height);

// Encodes tightly packed 8-bit pixels (3 or 4 channels, rows top to bottom) in the format the
// path's extension names (.png, .bmp, .tga, .jpg or .jpeg) and writes the file atomically: a
// temporary beside it is renamed over the path, so no half-written image ever carries the
// final name. Too few pixels, an unknown extension, an encoder failure or a file error is
// returned as a text.
util::Result<void> write_image_file(const std::filesystem::path& path,
                                    std::span<const std::uint8_t> pixels, std::uint32_t width,
                                    std::uint32_t height, int channels);

}  // namespace core::vulkan
