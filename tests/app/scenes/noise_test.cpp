/*
 * Pins the bytes that noise_texels() generates and how create_noise_texture() registers them. The
 * buffer holds rows of 256 texels, two bytes each, so a row is 512 bytes and red and green differ
 * by one byte within a texel. The registered pixels are compared with a fresh noise_texels()
 * result.
 */
#include "scenes/noise.h"

#include "vulkan/procedural_texture.h"

#include <gtest/gtest.h>
#include <vulkan/vulkan_core.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace drelvane {
namespace {

std::uint8_t red(const std::vector<std::uint8_t>& t, std::uint32_t x, std::uint32_t y) {
    return t[512 * y + 2 * x];
}
std::uint8_t green(const std::vector<std::uint8_t>& t, std::uint32_t x, std::uint32_t y) {
    return t[512 * y + 2 * x + 1];
}

TEST(NoiseTest, TexelsAreXorshiftNoiseWithAShiftedCopy) {
    const std::vector<std::uint8_t> t = noise_texels();
    ASSERT_EQ(t.size(), 131072u);
    // The first two states from 0x9E3779B9 are 0x510C4619 and 0xE02E553E.
    EXPECT_EQ(red(t, 0, 0), 0x51);
    EXPECT_EQ(red(t, 1, 0), 0xE0);
    EXPECT_EQ(green(t, 37, 17), red(t, 0, 0));
    // Green at (x, y) is red at (x - 37, y - 17) wrapped modulo 256: 0 - 37 gives 219 and 0 - 17
    // gives 239.
    EXPECT_EQ(green(t, 0, 0), red(t, 219, 239));
    EXPECT_EQ(green(t, 255, 255), red(t, 218, 238));
    // Noise, not a pattern: every byte value turns up in the red channel.
    std::vector<bool> seen(256, false);
    for (std::size_t i = 0; i < t.size(); i += 2) {
        seen[t[i]] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 256);
}

TEST(NoiseTest, RegisteredOncePerProcess) {
    create_noise_texture();
    const auto first = core::vulkan::find_procedural_texture(kNoiseTexture);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->width, 256u);
    EXPECT_EQ(first->height, 256u);
    EXPECT_EQ(first->format, std::uint32_t{VK_FORMAT_R8G8_UNORM});
    ASSERT_NE(first->pixels, nullptr);
    EXPECT_EQ(*first->pixels, noise_texels());

    // The second call must keep the existing pixel buffer: equal contents at a new address would
    // fail here.
    create_noise_texture();
    EXPECT_EQ(core::vulkan::find_procedural_texture(kNoiseTexture)->pixels, first->pixels);
}

}  // namespace
}  // namespace drelvane
