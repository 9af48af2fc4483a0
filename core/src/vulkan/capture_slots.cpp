#include "vulkan/capture_slots.h"

#include "util/log.h"
#include "vulkan/command_recorder.h"
#include "vulkan/submission.h"

#include <algorithm>
#include <utility>

namespace core::vulkan {

namespace {

constexpr const char* kTarget = "core::vulkan::vulkan_context";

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

}  // namespace

bool CaptureSlots::is_free(std::uint64_t slot) const {
    return std::find(free_.begin(), free_.end(), slot) != free_.end();
}

// Four new slots of `size` bytes, all free; on a failure none (the next capture starts over).
util::Result<void> CaptureSlots::rebuild(const std::shared_ptr<Device>& device,
                                         const CommandPool& pool, std::uint64_t size) {
    // Every slot is free, so its copy has been waited for; its command buffer goes back to
    // the pool rather than piling up there with each resize.
    std::vector<VkCommandBuffer> old_buffers;
    for (CaptureSlot& slot : slots_) {
        if (slot.fence) {
            (void)slot.fence->wait();
        }
        if (slot.command_buffer) {
            old_buffers.push_back(slot.command_buffer->handle());
        }
    }
    if (!old_buffers.empty() && device->may_destroy()) {
        device->fns().vkFreeCommandBuffers(device->handle(), pool.handle(),
                                           static_cast<std::uint32_t>(old_buffers.size()),
                                           old_buffers.data());
    }
    // Mappings are undone by each buffer's last owner, which may be a frame still in use.
    slots_.clear();
    free_.clear();

    std::vector<CaptureSlot> slots;
    slots.reserve(MAX_CAPTURES_IN_FLIGHT);
    for (std::size_t i = 0; i < MAX_CAPTURES_IN_FLIGHT; ++i) {
        KTRY_ASSIGN(auto buffer, create_capture_buffer(device, size));
        CaptureSlot slot;
        slot.buffer = std::move(buffer);
        slot.size = size;
        slots.push_back(std::move(slot));
    }
    slots_ = std::move(slots);
    for (std::uint64_t i = 0; i < MAX_CAPTURES_IN_FLIGHT; ++i) {
        free_.push_back(i);
    }
    return util::Ok();
}

// Slot `s` made ready as far as needed, mapped, and its copy of `target` submitted.
util::Result<PendingCapture> CaptureSlots::submit(const std::shared_ptr<Device>& device,
                                                  const CommandPool& pool, Queue queue,
                                                  std::uint64_t s, const Texture& target,
                                                  VkFormat target_format) {
    CaptureSlot& slot = slots_[s];
    if (!slot.fence) {
        KTRY_ASSIGN(auto fence, Fence::create(device, true));
        slot.fence = std::make_shared<Fence>(std::move(fence));
    }
    if (!slot.command_buffer) {
        KTRY_ASSIGN(auto buffers, allocate_command_buffers(pool, 1));
        slot.command_buffer.emplace(std::move(buffers.front()));
    }
    // Mapped before anything is submitted: a failure then leaves no copy in flight on a slot
    // that goes back to the free list.
    const bool first_mapping = slot.buffer->mapping() == nullptr;
    KTRY_ASSIGN(auto mapped, slot.buffer->map());
    if (first_mapping && slot.buffer->imported()) {
        KLOG_INFO(kTarget, "CAPTURE: using imported host memory");
    }

    const std::uint32_t width = target.desc().width;
    const std::uint32_t height = target.desc().height;
    KTRY(record_capture_copy(*slot.command_buffer, target.image(), slot.buffer->buffer().handle(),
                             width, height));
    if (auto reset = slot.fence->reset(); !reset.ok()) {
        slot.fence.reset();  // in no known state; the next capture makes a signalled one
        return std::move(reset).error();
    }
    if (auto submitted = submit_commands(*device, queue, slot.command_buffer->handle(),
                                         {.fence = slot.fence->handle()});
        !submitted.ok()) {
        // Nothing will signal the reset fence: the next capture on this slot makes a new one.
        slot.fence.reset();
        return std::move(submitted).error();
    }

    const CaptureFormat format = capture_format(target_format);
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

util::Result<std::optional<PendingCapture>> CaptureSlots::capture(
    const std::shared_ptr<Device>& device, const CommandPool& pool, Queue queue,
    const Texture& target, VkFormat format) {
    const std::uint32_t width = target.desc().width;
    const std::uint32_t height = target.desc().height;
    if (width == 0 || height == 0) {
        return std::optional<PendingCapture>();
    }
    const std::uint64_t size = std::uint64_t{width} * height * 4;

    const bool slots_fit = slots_.size() == MAX_CAPTURES_IN_FLIGHT && slots_.front().size == size;
    if (!slots_fit) {
        if (!slots_.empty() && free_.size() < slots_.size()) {
            return util::Error::text("capture slots busy during resize");
        }
        KTRY(rebuild(device, pool, size));
    }

    if (free_.empty()) {
        return std::optional<PendingCapture>();
    }
    const std::uint64_t s = free_.back();
    free_.pop_back();

    util::Result<PendingCapture> submitted = submit(device, pool, queue, s, target, format);
    if (!submitted.ok()) {
        free_.push_back(s);
        return std::move(submitted).error();
    }
    return std::optional<PendingCapture>(std::move(submitted).value());
}

util::Result<void> CaptureSlots::wait() const {
    for (std::uint64_t i = 0; i < slots_.size(); ++i) {
        const CaptureSlot& slot = slots_[i];
        if (!slot.fence || is_free(i)) {
            continue;
        }
        KTRY(slot.fence->wait());
    }
    return util::Ok();
}

void CaptureSlots::release(std::uint64_t slot) {
    // An index can come back from a frame of a context this one replaced; the slot of that
    // number is free only once no copy or frame holds its buffer any more.
    if (slot < slots_.size() && !is_free(slot) && slots_[slot].buffer.use_count() == 1) {
        free_.push_back(slot);
    }
}

}  // namespace core::vulkan
