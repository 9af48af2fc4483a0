/*
 * Generates a fixed noise pattern in memory and hands it, once per process, to the Vulkan layer as
 * a texture that scenes refer to by name.
 */
#include "scenes/noise.h"

#include <vulkan/vulkan_core.h>

#include <memory>
#include <mutex>
#include <utility>

#include "vulkan/procedural_texture.h"

namespace drelvane {

std::vector<std::uint8_t> noise_texels() {
    constexpr std::uint32_t n = kNoiseSize;
    std::vector<std::uint8_t> r(std::size_t(n) * n);
    // xorshift maps zero to zero, so the seed must not be 0; as a constant it gives the same
    // texels on each run.
    std::uint32_t s = 0x9E3779B9u;
    for (std::uint8_t& byte : r) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        byte = static_cast<std::uint8_t>(s >> 24);
    }
    std::vector<std::uint8_t> texels(r.size() * 2);
    for (std::uint32_t y = 0; y < n; ++y) {
        for (std::uint32_t x = 0; x < n; ++x) {
            const std::size_t at = 2 * (std::size_t(n) * y + x);
            texels[at] = r[std::size_t(n) * y + x];
            // Adding n before subtracting keeps the unsigned coordinates from underflowing: x = 0
            // reads column 219 and y = 0 reads row 239.
            texels[at + 1] = r[std::size_t(n) * ((y + n - 17) % n) + (x + n - 37) % n];
        }
    }
    return texels;
}

void create_noise_texture() {
    static std::once_flag once;
    std::call_once(once, [] {
        core::vulkan::register_procedural_texture(
            kNoiseTexture, std::make_shared<const std::vector<std::uint8_t>>(noise_texels()),
            kNoiseSize, kNoiseSize, VK_FORMAT_R8G8_UNORM);
    });
}

}  // namespace drelvane
