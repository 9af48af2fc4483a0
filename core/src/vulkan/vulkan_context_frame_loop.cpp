#include "vulkan/vulkan_context.h"

#include "util/log.h"
#include "util/progress_signs.h"
#include "vulkan/color_barrier.h"
#include "vulkan/command_recorder.h"
#include "vulkan/frame_size.h"
#include "vulkan/submission.h"
#include "vulkan/sync.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <utility>

namespace core::vulkan {

namespace {

constexpr const char* kTarget = "core::vulkan::vulkan_context";

bool asks_for_rebuild(VkResult result) {
    return result == VK_ERROR_OUT_OF_DATE_KHR || result == VK_SUBOPTIMAL_KHR;
}

template <class T>
void release_in_order(std::vector<T>& items) {
    for (T& item : items) {
        T released = std::move(item);
    }
    items.clear();
}

// The swapchain image cleared and made ready for presentation, nothing else.
util::Result<void> record_blank_frame(const VulkanContext& ctx, std::uint32_t image) {
    const DeviceFunctions& fns = ctx.gpu().device->fns();
    const CommandBuffer& command_buffer = ctx.command_buffers()[image];
    const VkCommandBuffer cmd = command_buffer.handle();
    KTRY(util::vk_check(fns.vkResetCommandBuffer(cmd, 0)));
    KTRY(command_buffer.begin_one_time());
    const CommandRecorder commands(*ctx.gpu().device, cmd);
    const VkImage image_handle = ctx.swapchain()->images()[image];
    commands.barrier(
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
        color_barrier(image_handle, 0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));
    const VkClearColorValue black{{0.0f, 0.0f, 0.0f, 0.0f}};
    commands.clear_color(image_handle, black, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1});
    commands.barrier(
        VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
        color_barrier(image_handle, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_MEMORY_READ_BIT,
                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR));
    return command_buffer.end();
}

}  // namespace

util::Result<VkResult> VulkanContext::submit_and_present(std::size_t slot, std::uint32_t image) {
    const DeviceFunctions& fns = gpu_.device->fns();

    // Reset only now that a recorded buffer is about to be submitted: a frame that fails
    // earlier leaves the fence signalled, so the next wait on this slot returns.
    KTRY(in_flight_fences_[slot].reset());

    const VkSemaphore signal_semaphore = render_finished_[image].handle();
    const SubmitSync sync{
        .wait_semaphore = image_available_[slot].handle(),
        .wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
        .signal_semaphore = signal_semaphore,
        .fence = in_flight_fences_[slot].handle(),
    };
    KTRY(submit_commands(*gpu_.device, gpu_.graphics, command_buffers_[image].handle(), sync));

    if (gpu_timer_ && gpu_timer_->end_written(image)) {
        gpu_timer_->mark_submitted(image);
    }

    const VkSwapchainKHR chain = swapchain_->handle();
    VkPresentInfoKHR present{};
    present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &signal_semaphore;
    present.swapchainCount = 1;
    present.pSwapchains = &chain;
    present.pImageIndices = &image;
    VkResult presented = VK_SUCCESS;
    {
        // A software driver presents only once the frame is drawn: a wait on the frame.
        const util::BoundedWait in_driver(gpu_.device->fence_wait_bound());
        presented = fns.vkQueuePresentKHR(gpu_.graphics.handle, &present);
    }
    frame_.frame_index = (frame_.frame_index + 1) % kFramesInFlight;
    if (asks_for_rebuild(presented)) {
        frame_.swapchain_rebuild_requested = true;
    }
    if (presented != VK_SUCCESS && presented != VK_SUBOPTIMAL_KHR) {
        return util::Error::vk(presented);
    }
    return presented;
}

util::Result<VkResult> VulkanContext::draw_frame(const std::vector<std::uint64_t>& active_scene_ids,
                                                 const ViewRect& viewport,
                                                 const ViewRect& render_rect,
                                                 const ViewRect& insets) {
    // After a failed rebuild the per-image objects are gone; the caller rebuilds again.
    if (!frame_.frame_objects_valid || !swapchain_) {
        return util::Error::vk(VK_ERROR_OUT_OF_DATE_KHR);
    }
    if (!viewport_fits_swapchain(swapchain_->extent(), swapchain_->pre_transform(), viewport)) {
        return util::Error::vk(VK_ERROR_OUT_OF_DATE_KHR);
    }

    finish_pipeline_builds();
    frame_.frame_counter += 1;
    drain_release_queue();

    const std::size_t slot = frame_.frame_index;
    KTRY(in_flight_fences_[slot].wait());
    // No capture copy may still read a colour target this frame is about to draw into.
    if (auto captures = wait_capture_slots(); !captures.ok()) {
        KLOG_ERROR(kTarget, "Failed to wait for pending capture: {}", captures.error());
    }

    const Device& device = *gpu_.device;
    const DeviceFunctions& fns = device.fns();
    std::uint32_t image = 0;
    const std::chrono::nanoseconds bound = device.fence_wait_bound();
    VkResult acquired = VK_SUCCESS;
    {
        const util::BoundedWait in_driver(bound);
        acquired = fns.vkAcquireNextImageKHR(
            device.handle(), swapchain_->handle(), static_cast<std::uint64_t>(bound.count()),
            image_available_[slot].handle(), VK_NULL_HANDLE, &image);
    }
    if (acquired == VK_TIMEOUT) {
        device.note_stalled(bound);
        return util::Error::text(stall_text(bound));
    }
    if (asks_for_rebuild(acquired)) {
        frame_.swapchain_rebuild_requested = true;
    }
    if (acquired != VK_SUCCESS && acquired != VK_SUBOPTIMAL_KHR) {
        return util::Error::vk(acquired);
    }

    if (const std::optional<std::size_t> previous = images_in_flight_[image]) {
        KTRY(in_flight_fences_[*previous].wait());
    }

    if (gpu_timer_ && gpu_timer_->pending(image)) {
        if (const std::optional<float> ms = gpu_timer_->read_ms(image)) {
            frame_.gpu_frame_ms = ms;
        }
    }

    images_in_flight_[image] = slot;
    util::Result<void> recorded = record_frame(image, active_scene_ids, viewport[2], viewport[3],
                                               render_rect[2], render_rect[3], insets);
    if (!recorded.ok()) {
        // The image is acquired and the slot's semaphore signalled: hand both back with a
        // blank frame, so that the slot is usable again and the next acquisition does not
        // find every image held.
        if (record_blank_frame(*this, image).ok()) {
            (void)submit_and_present(slot, image);
        }
        return std::move(recorded).error();
    }

    frame_.last_submitted_image = image;
    frame_.last_submitted_frame = slot;
    KTRY_ASSIGN(auto presented, submit_and_present(slot, image));
    if (presented == VK_SUBOPTIMAL_KHR) {
        return VK_SUBOPTIMAL_KHR;
    }
    return acquired;
}

util::Result<void> VulkanContext::recreate_swapchain(const ViewRect& viewport,
                                                     const ViewRect& render_rect,
                                                     VkSurfaceTransformFlagBitsKHR pre_transform) {
    if (!(viewport[2] > 0.0f) || !(viewport[3] > 0.0f)) {
        return util::Ok();
    }
    // Unchanged inputs skip the rebuild only while the current one is whole and the
    // swapchain has not asked for a new one itself.
    if (frame_.frame_objects_valid && !frame_.swapchain_rebuild_requested &&
        viewport == frame_.last_viewport && render_rect == frame_.last_render_rect &&
        pre_transform == frame_.last_pre_transform) {
        return util::Ok();
    }
    KTRY(wait_idle());

    frame_.frame_objects_valid = false;
    const std::shared_ptr<Device>& device = gpu_.device;

    scene_frames_.forget_all_frame_sets();
    // Every frame set is forgotten and the device is idle: hand them all back at once.
    if (frame_set_allocator_) {
        KTRY(frame_set_allocator_->reset());
    }

    release_in_order(framebuffers_);
    release_in_order(depth_textures_);
    release_in_order(multisample_textures_);
    if (!command_buffers_.empty() && device->may_destroy()) {
        std::vector<VkCommandBuffer> handles;
        handles.reserve(command_buffers_.size());
        for (const CommandBuffer& buffer : command_buffers_) {
            handles.push_back(buffer.handle());
        }
        device->fns().vkFreeCommandBuffers(device->handle(), graphics_command_pool_->handle(),
                                           static_cast<std::uint32_t>(handles.size()),
                                           handles.data());
        command_buffers_.clear();
    }

    auto created = Swapchain::create(
        *instance_, device, gpu_.physical_device, *surface_, viewport, render_rect, pre_transform,
        swapchain_ ? swapchain_->handle() : VK_NULL_HANDLE, settings_.force_fifo);
    if (!created.ok()) {
        // A failed creation may have retired the old swapchain, which may then not be handed
        // in again: the next attempt starts without one.
        swapchain_.reset();
        return std::move(created).error();
    }
    swapchain_ = std::move(created).value();
    frame_.last_viewport = viewport;
    frame_.last_render_rect = render_rect;
    frame_.last_pre_transform = pre_transform;

    release_in_order(image_available_);
    release_in_order(render_finished_);
    release_in_order(in_flight_fences_);
    for (std::size_t i = 0; i < kFramesInFlight; ++i) {
        KTRY_ASSIGN(auto semaphore, Semaphore::create(device));
        image_available_.push_back(std::move(semaphore));
        KTRY_ASSIGN(auto fence, Fence::create(device, true));
        in_flight_fences_.push_back(std::move(fence));
    }
    const std::size_t image_count = swapchain_->images().size();
    for (std::size_t i = 0; i < image_count; ++i) {
        KTRY_ASSIGN(auto semaphore, Semaphore::create(device));
        render_finished_.push_back(std::move(semaphore));
    }
    images_in_flight_.assign(image_count, std::nullopt);
    frame_.frame_index = 0;

    KTRY(create_image_attachments(render_rect, pre_transform));

    KTRY_ASSIGN(
        command_buffers_,
        allocate_command_buffers(*graphics_command_pool_, static_cast<std::uint32_t>(image_count)));

    if (gpu_timer_) {
        // Reading a pending slot clears it; the measurement belongs to the old swapchain.
        for (std::uint32_t i = 0; i < GpuTimer::kSlots; ++i) {
            if (gpu_timer_->pending(i)) {
                (void)gpu_timer_->read_ms(i);
            }
        }
    }

    frame_.frame_objects_valid = true;
    frame_.swapchain_rebuild_requested = false;
    return util::Ok();
}

}  // namespace core::vulkan
