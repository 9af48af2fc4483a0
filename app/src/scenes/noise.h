#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace drelvane {

inline constexpr const char* kNoiseTexture = "drelvane_noise";
inline constexpr std::uint32_t kNoiseSize = 256;

// 256 x 256 texels of two 8-bit channels (R8G8_UNORM), texel (x, y) at byte 512 y + 2 x: R is
// xorshift32 noise, G the same noise moved by (37, 17) texels with wrap-around, so one fetch
// gives two independent layers.
std::vector<std::uint8_t> noise_texels();

// Registers the texels as the procedural texture "drelvane_noise", once per process; later
// calls, from any thread, do nothing.
void create_noise_texture();

}  // namespace drelvane
