#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "vulkan/records/shadow_light.h"

namespace core::vulkan {

// The light's view-projection for its shadow map: an orthographic box of half-side `extent`
// centred on `focus` (half an extent along the light), depth `near_plane`..`far_plane` mapped
// to 0..1 in Vulkan clip space. Pure; the update thread calls it too.
//
// Never yields NaN from a degenerate light: a direction that is zero or not finite counts as
// straight down, and an `up` that is zero, not finite or parallel to the light is replaced by
// +z for a near-vertical light and +y otherwise.
glm::mat4 compute_shadow_light_matrix(const ShadowLight& light, glm::vec3 focus, glm::vec3 up);

}  // namespace core::vulkan
