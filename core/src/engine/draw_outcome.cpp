/*
 * Turns the result of drawing a frame into flags for the render thread and logs when the swapchain
 * starts or stops being out of date. judge sorts the result and passes the swapchain's state to
 * become, which remembers the last one so that a repeat logs nothing.
 */
#include "engine/draw_outcome.h"

#include "util/log.h"

namespace core::engine {

namespace {
constexpr const char* kTarget = "core::engine::render_thread";
}

void DrawJudge::become(Unfit unfit, const char* line) {
    // A repeat is only counted: three frames out of date in a row followed by a success leave the
    // count at 3, which the info line below reports.
    if (unfit == unfit_) {
        if (unfit == Unfit::out_of_date) {
            ++frames_out_of_date_;
        }
        return;
    }
    if (unfit_ == Unfit::out_of_date) {
        KLOG_INFO(kTarget, "Swapchain no longer out of date after {} frames", frames_out_of_date_);
    }
    unfit_ = unfit;
    frames_out_of_date_ = unfit == Unfit::out_of_date ? 1 : 0;
    if (line != nullptr) {
        KLOG_WARN(kTarget, "{}", line);
    }
}

DrawOutcome DrawJudge::judge(const util::Result<VkResult>& result) {
    DrawOutcome outcome;
    if (result.ok()) {
        switch (*result) {
            case VK_SUCCESS:
                outcome.presented = true;
                outcome.capturable = true;
                become(Unfit::none, nullptr);
                break;
            case VK_SUBOPTIMAL_KHR:
                become(Unfit::suboptimal, "VULKAN SUBOPTIMAL_KHR");
                outcome.presented = true;
                outcome.capturable = true;
                outcome.rebuild_surface = true;
                break;
            default:
                break;  // another success code: the frame simply did not happen
        }
        return outcome;
    }
    const util::Error& error = result.error();
    if (error.is_vk() && error.vk_code() == VK_ERROR_OUT_OF_DATE_KHR) {
        become(Unfit::out_of_date, "VULKAN ERROR_OUT_OF_DATE_KHR");
        outcome.rebuild_surface = true;
        return outcome;
    }
    // A code that says the swapchain no longer fits, even as an error, asks for a rebuild.
    if (error.is_vk() && error.vk_code() == VK_SUBOPTIMAL_KHR) {
        become(Unfit::suboptimal, "VULKAN SUBOPTIMAL_KHR");
        outcome.rebuild_surface = true;
        return outcome;
    }
    // An error that is neither of the two swapchain codes ends here as fatal, and unfit_ keeps its
    // value.
    KLOG_ERROR(kTarget, "Render error: {}", error);
    outcome.fatal = true;
    return outcome;
}

}  // namespace core::engine
