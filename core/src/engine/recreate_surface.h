#pragma once

#include <vulkan/vulkan_core.h>

#include <memory>

#include "engine/engine_shared.h"
#include "engine/message_hub.h"

namespace core::vulkan {
class VulkanContext;
}

namespace core::engine {

// The render thread's one context, absent until a surface could be made.
using ContextSlot = std::unique_ptr<vulkan::VulkanContext>;

// Creates the context for the current window when there is none (then Execute to all, or on
// failure the fatal box, the engine's failure and Shutdown to all), else rebuilds its swapchain for
// the current viewport. Waits, with an info line, while there is no usable window or the viewport
// has no area.
void recreate_surface(const MessageHub& hub, ContextSlot& context, EngineSharedLock& shared);

// Display rotation in quarter turns to the surface pre-transform: 1, 2, 3 turn the surface;
// every other value leaves it as it is.
VkSurfaceTransformFlagBitsKHR surface_transform_for_rotation(float rotation);

}  // namespace core::engine
