#include "vulkan/vulkan_context.h"

#include "util/log.h"
#include "vulkan/command_recorder.h"
#include "vulkan/submission.h"

#include <algorithm>
#include <utility>

namespace core::vulkan {

namespace {

constexpr const char* kLogTarget = "core::vulkan::vulkan_context";

bool is_free(const std::vector<std::uint64_t>& free_slots, std::uint64_t slot) {
    return std::find(free_slots.begin(), free_slots.end(), slot) != free_slots.end();
}

// The copy of the whole colour target into the slot's buffer, tightly packed, then made
// available to the host reads that follow the fence.
util::Result<void> record_capture_copy(const CommandBuffer& command_buffer, VkImage image,
                                       VkBuffer buffer, std::uint32_t width, std::uint32_t height) {
    KTRY(command_buffer.begin_one_time());
    VkBufferImageCopy region{};
    region.bufferOffset = 0;
    region.bufferRowLength = 0;
    region.bufferImageHeight = 0;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {0, 0, 0};
    region.imageExtent = {width, height, 1};
    const CommandRecorder commands(command_buffer.device(), command_buffer.handle());
    commands.copy_image_to_buffer(image, buffer, region);
    VkBufferMemoryBarrier to_host{};
    to_host.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    to_host.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_host.buffer = buffer;
    to_host.offset = 0;
    to_host.size = VK_WHOLE_SIZE;
    commands.barrier(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, to_host);
    return command_buffer.end();
}

// Four new slots of `size` bytes, all free; on a failure none (the next capture starts over).
util::Result<void> rebuild_capture_slots(VulkanContext& ctx, std::uint64_t size) {
    // Every slot is free, so its copy has been waited for; its command buffer goes back to
    // the pool rather than piling up there with each resize.
    std::vector<VkCommandBuffer> old_buffers;
    for (CaptureSlot& slot : ctx.capture_slots) {
        if (slot.fence) {
            (void)slot.fence->wait();
        }
        if (slot.command_buffer) {
            old_buffers.push_back(slot.command_buffer->handle());
        }
    }
    if (!old_buffers.empty()) {
        ctx.gpu.device->fns().vkFreeCommandBuffers(
            ctx.gpu.device->handle(), ctx.graphics_command_pool->handle(),
            static_cast<std::uint32_t>(old_buffers.size()), old_buffers.data());
    }
    // Mappings are undone by each buffer's last owner, which may be a frame still in use.
    ctx.capture_slots.clear();
    ctx.free_capture_slots.clear();

    std::vector<CaptureSlot> slots;
    slots.reserve(MAX_CAPTURES_IN_FLIGHT);
    for (std::size_t i = 0; i < MAX_CAPTURES_IN_FLIGHT; ++i) {
        KTRY_ASSIGN(auto buffer, create_capture_buffer(ctx.gpu.device, size));
        CaptureSlot slot;
        slot.buffer = std::move(buffer);
        slot.size = size;
        slots.push_back(std::move(slot));
    }
    ctx.capture_slots = std::move(slots);
    for (std::uint64_t i = 0; i < MAX_CAPTURES_IN_FLIGHT; ++i) {
        ctx.free_capture_slots.push_back(i);
    }
    return util::Ok();
}

// Slot `s` made ready as far as needed, mapped, and its copy of `target` submitted.
util::Result<PendingCapture> submit_capture(VulkanContext& ctx, std::uint64_t s,
                                            const Texture& target) {
    CaptureSlot& slot = ctx.capture_slots[s];
    const std::shared_ptr<Device>& device = ctx.gpu.device;
    if (!slot.fence) {
        KTRY_ASSIGN(auto fence, Fence::create(device, true));
        slot.fence = std::make_shared<Fence>(std::move(fence));
    }
    if (!slot.command_buffer) {
        KTRY_ASSIGN(auto buffers, allocate_command_buffers(*ctx.graphics_command_pool, 1));
        slot.command_buffer.emplace(std::move(buffers.front()));
    }
    // Mapped before anything is submitted: a failure then leaves no copy in flight on a slot
    // that goes back to the free list.
    const bool first_mapping = slot.buffer->mapping() == nullptr;
    KTRY_ASSIGN(auto mapped, slot.buffer->map());
    if (first_mapping && slot.buffer->imported()) {
        KLOG_INFO(kLogTarget, "CAPTURE: using imported host memory");
    }

    const std::uint32_t width = target.desc().width;
    const std::uint32_t height = target.desc().height;
    KTRY(record_capture_copy(*slot.command_buffer, target.image(), slot.buffer->buffer().handle(),
                             width, height));
    if (auto reset = slot.fence->reset(); !reset.ok()) {
        slot.fence.reset();  // in no known state; the next capture makes a signalled one
        return std::move(reset).error();
    }
    if (auto submitted = submit_commands(*device, ctx.gpu.graphics, slot.command_buffer->handle(),
                                         {.fence = slot.fence->handle()});
        !submitted.ok()) {
        // Nothing will signal the reset fence: the next capture on this slot makes a new one.
        slot.fence.reset();
        return std::move(submitted).error();
    }

    const CaptureFormat format = capture_format(ctx.swapchain->format().format);
    PendingCapture pending;
    pending.data = mapped;
    pending.length = slot.size;
    pending.slot = s;
    pending.fence = slot.fence;
    pending.device = device;
    pending.buffer = slot.buffer;
    pending.width = width;
    pending.height = height;
    pending.is_bgra = format.is_bgra;
    pending.is_srgb = format.is_srgb;
    return pending;
}

}  // namespace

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
    const Texture& target = swapchain->color_targets()[image];
    const std::uint32_t width = target.desc().width;
    const std::uint32_t height = target.desc().height;
    if (width == 0 || height == 0) {
        return std::optional<PendingCapture>();
    }
    const std::uint64_t size = std::uint64_t{width} * height * 4;

    const bool slots_fit =
        capture_slots.size() == MAX_CAPTURES_IN_FLIGHT && capture_slots.front().size == size;
    if (!slots_fit) {
        if (!capture_slots.empty() && free_capture_slots.size() < capture_slots.size()) {
            return util::Error::text("capture slots busy during resize");
        }
        KTRY(rebuild_capture_slots(*this, size));
    }

    if (free_capture_slots.empty()) {
        return std::optional<PendingCapture>();
    }
    const std::uint64_t s = free_capture_slots.back();
    free_capture_slots.pop_back();

    util::Result<PendingCapture> submitted = submit_capture(*this, s, target);
    if (!submitted.ok()) {
        free_capture_slots.push_back(s);
        return std::move(submitted).error();
    }
    return std::optional<PendingCapture>(std::move(submitted).value());
}

util::Result<void> VulkanContext::wait_capture_slots() {
    for (std::uint64_t i = 0; i < capture_slots.size(); ++i) {
        const CaptureSlot& slot = capture_slots[i];
        if (!slot.fence || is_free(free_capture_slots, i)) {
            continue;
        }
        KTRY(slot.fence->wait());
    }
    return util::Ok();
}

void VulkanContext::release_capture_slot(std::uint64_t slot) {
    // An index can come back from a frame of a context this one replaced; the slot of that
    // number is free only once no copy or frame holds its buffer any more.
    if (slot < capture_slots.size() && !is_free(free_capture_slots, slot) &&
        capture_slots[slot].buffer.use_count() == 1) {
        free_capture_slots.push_back(slot);
    }
}

}  // namespace core::vulkan
