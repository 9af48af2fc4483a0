#pragma once

// What an X window shows, read back from the server, for *_display_test.cpp files.
#ifndef _WIN32

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace korvel_test {

// One screenshot of a window, 8-bit channels as the X server holds them.
struct Shot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // row by row, three bytes a pixel

    // Channel c of the pixel at (u, v), both 0..1 across the window.
    std::uint8_t channel(float u, float v, int c) const;
    std::uint8_t at(int x, int y, int c) const {
        return rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x)) *
                       3 +
                   static_cast<std::size_t>(c)];
    }
    // Writes the shot as a PNG; false when that fails.
    bool save_png(const std::filesystem::path& path) const;
};

// `display` is an Xlib Display*, `window` the window's id. None when the server refuses.
std::optional<Shot> screenshot(void* display, unsigned long window);

}  // namespace korvel_test

#endif
