/*
 * Checks the app's embedded icon in two ways: first by walking the bytes of the icon container and
 * the PNG header of each image, then by decoding it with the platform code and sampling a few
 * pixels.
 */
#include "app_icon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include "platform/window_icon.h"

namespace drelvane {
namespace {

// Reads little-endian, starting from the highest byte: the bytes 01 00 give 1.
std::uint32_t le(std::span<const std::uint8_t> b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | b[at + i];
    }
    return v;
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

TEST(AppIcon, HoldsEightPngSizes) {
    const auto icon = app_icon();
    ASSERT_TRUE(icon.has_value());
    const std::span<const std::uint8_t> file(*icon);
    ASSERT_GE(file.size(), 6u);
    EXPECT_EQ(le(file, 0, 2), 0u);
    EXPECT_EQ(le(file, 2, 2), 1u);  // an icon, not a cursor
    const std::uint32_t count = le(file, 4, 2);
    ASSERT_EQ(count, 8u);
    // A 6-byte header and 16 bytes per entry: 134 bytes for eight images, checked before the loop
    // indexes into them.
    ASSERT_GE(file.size(), 6 + 16 * count);

    std::set<std::uint32_t> sizes;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * i;
        // One byte cannot hold 256, so the format writes that side as 0.
        const std::uint32_t side = file[entry] == 0 ? 256 : file[entry];
        EXPECT_EQ(file[entry + 1] == 0 ? 256u : file[entry + 1], side);
        EXPECT_EQ(le(file, entry + 6, 2), 32u);  // bits per pixel
        const std::uint32_t length = le(file, entry + 8, 4);
        const std::uint32_t offset = le(file, entry + 12, 4);
        // Added in 64 bits, since the sum of two 32-bit values could wrap and pass the check.
        ASSERT_LE(std::uint64_t{offset} + length, file.size()) << side;
        const auto png = file.subspan(offset, length);
        ASSERT_GE(png.size(), 24u);
        EXPECT_EQ(be32(png, 0), 0x89504E47u) << side;  // "\x89PNG"
        EXPECT_EQ(be32(png, 16), side);                // IHDR width and height
        EXPECT_EQ(be32(png, 20), side);
        sizes.insert(side);
    }
    // Two images of the same size would leave fewer than eight members here.
    EXPECT_EQ(sizes, (std::set<std::uint32_t>{16, 20, 24, 32, 48, 64, 128, 256}));
}

TEST(AppIcon, DecodesToARoundOpaqueMark) {
    const auto icon = app_icon();
    ASSERT_TRUE(icon.has_value());
    auto decoded = core::platform::decode_window_icon(*icon);
    ASSERT_TRUE(decoded.ok()) << decoded.error().description();
    ASSERT_EQ(decoded->width, 256u);
    ASSERT_EQ(decoded->height, 256u);
    // Four bytes per pixel, row by row: (128, 32) starts at byte (32 * 256 + 128) * 4 = 33280.
    auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        return std::span<const std::uint8_t>(decoded->rgba).subspan((y * 256 + x) * 4, 4);
    };
    EXPECT_EQ(pixel(0, 0)[3], 0);  // transparent outside the disc
    EXPECT_EQ(pixel(255, 255)[3], 0);
    EXPECT_EQ(pixel(128, 128)[3], 255);
    const auto leaf = pixel(128, 8 + 24);  // near the tip of the top leaf: green above all
    EXPECT_EQ(leaf[3], 255);
    EXPECT_GT(leaf[1], leaf[0] + 40);
    EXPECT_GT(leaf[1], leaf[2] + 40);
}

}  // namespace
}  // namespace drelvane
