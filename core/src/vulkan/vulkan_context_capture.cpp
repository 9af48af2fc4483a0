#include "vulkan/vulkan_context.h"

namespace core::vulkan {

util::Result<std::optional<PendingCapture>> VulkanContext::capture_frame() {
    if (!frame_.last_submitted_image) {
        return std::optional<PendingCapture>();
    }
    // After a rebuild the image index names an image of the new swapchain, whose colour
    // target holds no frame until it is drawn (and after a failed rebuild there is none).
    const std::uint32_t image = *frame_.last_submitted_image;
    if (!swapchain_ || !frame_.frame_objects_valid || image >= swapchain_->color_targets().size() ||
        image >= images_in_flight_.size() || !images_in_flight_[image]) {
        return std::optional<PendingCapture>();
    }
    if (frame_.last_submitted_frame && *frame_.last_submitted_frame < in_flight_fences_.size()) {
        KTRY(in_flight_fences_[*frame_.last_submitted_frame].wait());
    }
    return frame_captures_.capture(gpu_.device, *graphics_command_pool_, gpu_.graphics,
                                   swapchain_->color_targets()[image], swapchain_->format().format);
}

util::Result<void> VulkanContext::wait_capture_slots() {
    return frame_captures_.wait();
}

void VulkanContext::release_capture_slot(std::uint64_t slot) {
    frame_captures_.release(slot);
}

}  // namespace core::vulkan
