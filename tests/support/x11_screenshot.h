/*
 * Copies a window's pixels into a plain RGB buffer that does not depend on the X image. The
 * image's colour masks pick out the channels, so the server's channel order does not matter.
 * Success leaves exactly width * height * 3 bytes, and at() relies on that: x and y must lie
 * inside the shot.
 */
#pragma once

// What an X window shows, read back through the test's own display connection. Include after
// every project header: Xlib's macros must not reach them.
#ifndef _WIN32

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace korvel::testing {

struct XShot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // row by row, three bytes a pixel

    std::array<int, 3> at(int x, int y) const {
        // At width 10, the pixel x = 2, y = 3 starts at (30 + 2) * 3 = 96.
        const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

inline std::optional<XShot> x_screenshot(Display* display, ::Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        return std::nullopt;
    }
    // A window that is not viewable makes this request fail with BadMatch. Xlib's default error
    // handler ends the process on that, so the null check below needs a handler that returns.
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return std::nullopt;
    }
    const auto shift = [](unsigned long mask) {
        int s = 0;
        while (mask != 0 && (mask & 1ul) == 0) {
            mask >>= 1;
            ++s;
        }
        return s;
    };
    XShot shot;
    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.rgb.reserve(std::size_t(shot.width) * std::size_t(shot.height) * 3);
    const unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            for (unsigned long mask : masks) {
                shot.rgb.push_back(static_cast<std::uint8_t>((pixel & mask) >> shift(mask)));
            }
        }
    }
    XDestroyImage(image);
    return shot;
}

}  // namespace korvel::testing

#endif
