#include "vulkan/vulkan_context.h"

namespace core::vulkan {

util::Result<std::optional<PendingCapture>> VulkanContext::capture_frame() {
    if (!last_submitted_image) {
        return std::optional<PendingCapture>();
    }
    // After a rebuild the image index names an image of the new swapchain, whose colour
    // target holds no frame until it is drawn (and after a failed rebuild there is none).
    const std::uint32_t image = *last_submitted_image;
    if (!swapchain || !frame_objects_valid || image >= swapchain->color_targets().size() ||
        image >= images_in_flight.size() || !images_in_flight[image]) {
        return std::optional<PendingCapture>();
    }
    if (last_submitted_frame && *last_submitted_frame < in_flight_fences.size()) {
        KTRY(in_flight_fences[*last_submitted_frame].wait());
    }
    return frame_captures.capture(gpu.device, *graphics_command_pool, gpu.graphics,
                                  swapchain->color_targets()[image], swapchain->format().format);
}

util::Result<void> VulkanContext::wait_capture_slots() {
    return frame_captures.wait();
}

void VulkanContext::release_capture_slot(std::uint64_t slot) {
    frame_captures.release(slot);
}

}  // namespace core::vulkan
