#pragma once

#include <vulkan/vulkan_core.h>

#include "vulkan/device.h"
#include "vulkan/instance.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace core::vulkan {

// The valid bits of a queue family's timestamps: 2^bits - 1, all 64 bits from 64 on.
uint64_t timestamp_mask(uint32_t valid_bits);
// Ticks from `start` to `end` within `mask`, so a counter that wrapped in between still
// gives the short distance.
uint64_t timestamp_ticks(uint64_t start, uint64_t end, uint64_t mask);

// GPU time of a frame, one slot per swapchain image index (0 to 7): two timestamp queries per
// slot, 2i at the start of the recording and 2i + 1 at its end. Slots outside the range are
// ignored. Render thread only.
//
// Release: the query pool, then the device reference.
class GpuTimer {
  public:
    static constexpr uint32_t kSlots = 8;

    // A timer when the family is valid, the device's timestamp period is above 0 and the
    // family has timestamp bits; absent otherwise or when the query pool cannot be made.
    static std::optional<GpuTimer> create(const Instance& instance,
                                          VkPhysicalDevice physical_device,
                                          std::shared_ptr<Device> device, uint32_t family_index);

    GpuTimer(GpuTimer&& other) noexcept;
    GpuTimer& operator=(GpuTimer&& other) noexcept;
    GpuTimer(const GpuTimer&) = delete;
    GpuTimer& operator=(const GpuTimer&) = delete;
    ~GpuTimer();

    // Resets the slot's queries, writes the start at TOP_OF_PIPE and clears end-written.
    void begin(VkCommandBuffer command_buffer, uint32_t slot);
    // Writes the end at BOTTOM_OF_PIPE and sets end-written.
    void end(VkCommandBuffer command_buffer, uint32_t slot);
    // After the frame's submission: a slot whose end was written becomes pending.
    void mark_submitted(uint32_t slot);
    // The pending slot's time in milliseconds without waiting; nothing when the slot is not
    // pending. The pending flag is cleared either way, so results that are not available yet
    // are lost.
    std::optional<float> read_ms(uint32_t slot);

    bool end_written(uint32_t slot) const { return slot < kSlots && end_written_[slot]; }
    bool pending(uint32_t slot) const { return slot < kSlots && pending_[slot]; }
    uint64_t mask() const { return mask_; }
    double timestamp_period() const { return period_ns_; }
    VkQueryPool query_pool() const { return pool_; }

  private:
    GpuTimer(std::shared_ptr<Device> device, VkQueryPool pool, double period_ns, uint64_t mask)
        : device_(std::move(device)), pool_(pool), period_ns_(period_ns), mask_(mask) {}
    void release() noexcept;

    std::array<bool, kSlots> end_written_{};
    std::array<bool, kSlots> pending_{};
    std::shared_ptr<Device> device_;
    VkQueryPool pool_ = VK_NULL_HANDLE;
    double period_ns_ = 0.0;
    uint64_t mask_ = 0;
};

}  // namespace core::vulkan
