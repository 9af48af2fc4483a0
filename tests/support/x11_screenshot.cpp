/*
 * Reads a window's current pixels into a Shot, which can then be sampled or saved as an image.
 * screenshot() fetches the whole window in one request and splits each pixel with the image's own
 * colour masks, giving three bytes a pixel, row by row. A failed request gives an empty optional.
 */
#include "support/x11_screenshot.h"

#ifndef _WIN32

#include "vulkan/offscreen_image_file.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace korvel_test {

namespace {

int mask_shift(unsigned long mask) {
    // Counts the zero bits below the mask: 0xff00 gives 8, so pixel 0x123456 yields 0x34. The zero
    // test keeps an empty mask from looping forever.
    int shift = 0;
    while (mask != 0 && (mask & 1ul) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

}  // namespace

std::uint8_t Shot::channel(float u, float v, int c) const {
    // Maps a fraction of the width to a column. At width 640, 0.5 gives 320, while 1.0 gives 640
    // and is held to 639.
    const int x = std::min(width - 1, static_cast<int>(u * static_cast<float>(width)));
    const int y = std::min(height - 1, static_cast<int>(v * static_cast<float>(height)));
    return at(x, y, c);
}

bool Shot::save_png(const std::filesystem::path& path) const {
    return core::vulkan::write_image_file(path, rgb, static_cast<std::uint32_t>(width),
                                          static_cast<std::uint32_t>(height), 3)
        .ok();
}

std::optional<Shot> screenshot(void* display_handle, unsigned long window) {
    Display* display = static_cast<Display*>(display_handle);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        return std::nullopt;
    }
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return std::nullopt;
    }
    Shot shot;
    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.rgb.reserve(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height) *
                     3);
    const unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            for (unsigned long mask : masks) {
                shot.rgb.push_back(static_cast<std::uint8_t>((pixel & mask) >> mask_shift(mask)));
            }
        }
    }
    XDestroyImage(image);
    return shot;
}

}  // namespace korvel_test

#endif
