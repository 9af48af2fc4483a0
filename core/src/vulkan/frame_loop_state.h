#pragma once

#include <vulkan/vulkan_core.h>

#include "vulkan/swapchain.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace core::vulkan {

// Where the frame loop stands: the counters, what was submitted last, the inputs of the last
// swapchain build and whether the per-image objects can be recorded into.
struct FrameLoopState {
    std::uint64_t frame_counter = 0;
    std::size_t frame_index = 0;
    std::optional<std::uint32_t> last_submitted_image;
    std::optional<std::uint64_t> last_submitted_frame;
    std::optional<float> gpu_frame_ms;
    ViewRect last_viewport{};
    ViewRect last_render_rect{};
    VkSurfaceTransformFlagBitsKHR last_pre_transform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    // False after a failed swapchain rebuild: the per-image objects are gone, so no frame is
    // recorded until a rebuild succeeds.
    bool frame_objects_valid = true;
    // Set when an acquisition or presentation reported the swapchain out of date or
    // suboptimal: the next rebuild runs even with unchanged inputs.
    bool swapchain_rebuild_requested = false;
};

}  // namespace core::vulkan
