#pragma once

#include <vulkan/vulkan_core.h>

#include <cstdint>

#include "util/result.h"

namespace core::engine {

// What the render thread does after VulkanContext::draw_frame returned.
struct DrawOutcome {
    bool presented = false;   // counts in the frame-rate report
    bool capturable = false;  // the frame may be captured for the capture tool
    bool rebuild_surface = false;
    bool fatal = false;  // the program shuts down
};

// Judges the render thread's draw results in turn and logs their lines ("VULKAN
// SUBOPTIMAL_KHR", "Render error: {}", ...). A swapchain that stays out of date or suboptimal
// frame after frame (a viewport the window cannot take) is said once, when it starts, and
// again only after a frame was drawn as it should be in between.
class DrawJudge {
  public:
    DrawOutcome judge(const util::Result<VkResult>& result);

  private:
    enum class Unfit : std::uint8_t { none, out_of_date, suboptimal };

    // Logs `line` (when given) as the swapchain turns unfit that way, and the end of a time
    // out of date.
    void become(Unfit unfit, const char* line);

    Unfit unfit_ = Unfit::none;
    std::uint64_t frames_out_of_date_ = 0;
};

}  // namespace core::engine
