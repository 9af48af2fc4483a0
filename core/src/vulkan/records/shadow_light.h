#pragma once

#include <glm/vec3.hpp>

#include <array>
#include <cstdint>

namespace core::vulkan {

// A scene's directional light with its shadow-map settings.
struct ShadowLight {
    std::uint32_t map_size = 0;  // side of the square depth map in pixels
    float extent = 0.0f;         // half the side of the light's orthographic box
    // Not `near`/`far`: <windows.h> defines both as empty macros.
    float near_plane = 0.0f;
    float far_plane = 0.0f;
    glm::vec3 direction{0.0f};  // the direction the light travels
    // Carried along for the scene's shaders; the renderer never reads them.
    std::array<float, 2> extra{};
};

static_assert(sizeof(ShadowLight) == 36, "the renderer stores the light as a 36-byte block");

}  // namespace core::vulkan
