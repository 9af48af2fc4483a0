#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"

namespace core::engine {

// What the render thread does after VulkanContext::draw_frame returned.
struct DrawOutcome {
    bool presented = false;   // counts in the frame-rate report
    bool capturable = false;  // the frame may be captured for the capture tool
    bool rebuild_surface = false;
    bool fatal = false;  // the program shuts down
};

// Also logs the result's line ("VULKAN SUBOPTIMAL_KHR", "Render error: {}", ...).
DrawOutcome judge_draw_result(const util::Result<VkResult>& result);

}  // namespace core::engine
