/*
 * Measures how long the GPU spends on a frame by writing a pair of timestamps into a query pool
 * and turning their tick difference into milliseconds. For each slot the calls go begin, end,
 * mark_submitted, read_ms. Two flags per slot carry that progress, so a slot never ended or never
 * submitted reads as nothing. The mask and period are taken from the device once, at creation, and
 * used in every later reading.
 */
#include "vulkan/gpu_timer.h"

#include <utility>
#include <vector>

namespace core::vulkan {

uint64_t timestamp_mask(uint32_t valid_bits) {
    // Shifting a 64-bit value by 64 is undefined in C++, so the full width is handled apart. With
    // 36 valid bits the shift below gives 0xFFFFFFFFF.
    if (valid_bits >= 64) {
        return ~uint64_t{0};
    }
    return (uint64_t{1} << valid_bits) - 1;
}

uint64_t timestamp_ticks(uint64_t start, uint64_t end, uint64_t mask) {
    // The outer mask undoes the unsigned borrow of a wrapped counter: with mask 0xFF, start 250
    // and end 5, the difference masks to 11.
    return ((end & mask) - (start & mask)) & mask;
}

std::optional<GpuTimer> GpuTimer::create(const Instance& instance, VkPhysicalDevice physical_device,
                                         std::shared_ptr<Device> device, uint32_t family_index) {
    const InstanceFunctions& fns = instance.fns();
    VkPhysicalDeviceProperties properties{};
    fns.vkGetPhysicalDeviceProperties(physical_device, &properties);
    uint32_t family_count = 0;
    fns.vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &family_count, nullptr);
    std::vector<VkQueueFamilyProperties> families(family_count);
    fns.vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &family_count, families.data());
    // The second call may report fewer families than the first, so the list is cut to what was
    // really written.
    families.resize(family_count);

    const double period = properties.limits.timestampPeriod;
    // The index test has to come first because the last test indexes the list. Writing the period
    // test as a negation also rejects NaN.
    if (family_index >= families.size() || !(period > 0.0) ||
        families[family_index].timestampValidBits == 0) {
        return std::nullopt;
    }

    VkQueryPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = 2 * kSlots;
    VkQueryPool pool = VK_NULL_HANDLE;
    if (device->fns().vkCreateQueryPool(device->handle(), &info, nullptr, &pool) != VK_SUCCESS) {
        return std::nullopt;
    }
    return GpuTimer(std::move(device), pool, period,
                    timestamp_mask(families[family_index].timestampValidBits));
}

GpuTimer::GpuTimer(GpuTimer&& other) noexcept
    : end_written_(other.end_written_),
      pending_(other.pending_),
      device_(std::move(other.device_)),
      pool_(std::exchange(other.pool_, VK_NULL_HANDLE)),
      period_ns_(other.period_ns_),
      mask_(other.mask_) {}

GpuTimer& GpuTimer::operator=(GpuTimer&& other) noexcept {
    if (this != &other) {
        // The old pool has to go before device_ is overwritten, since only the device that made it
        // can destroy it.
        release();
        end_written_ = other.end_written_;
        pending_ = other.pending_;
        device_ = std::move(other.device_);
        pool_ = std::exchange(other.pool_, VK_NULL_HANDLE);
        period_ns_ = other.period_ns_;
        mask_ = other.mask_;
    }
    return *this;
}

GpuTimer::~GpuTimer() {
    release();
}

void GpuTimer::release() noexcept {
    if (pool_ != VK_NULL_HANDLE && device_ != nullptr && device_->may_destroy()) {
        device_->fns().vkDestroyQueryPool(device_->handle(), pool_, nullptr);
    }
    // Cleared whether or not the pool was destroyed, so a repeated release does nothing.
    pool_ = VK_NULL_HANDLE;
    device_.reset();
}

void GpuTimer::begin(VkCommandBuffer command_buffer, uint32_t slot) {
    if (slot >= kSlots) {
        return;
    }
    const DeviceFunctions& fns = device_->fns();
    // Vulkan requires a query to be reset before it is written again, and this reset must be
    // recorded outside a render pass. Slot 3 owns queries 6 and 7.
    fns.vkCmdResetQueryPool(command_buffer, pool_, 2 * slot, 2);
    fns.vkCmdWriteTimestamp(command_buffer, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, pool_, 2 * slot);
    end_written_[slot] = false;
}

void GpuTimer::end(VkCommandBuffer command_buffer, uint32_t slot) {
    if (slot >= kSlots) {
        return;
    }
    device_->fns().vkCmdWriteTimestamp(command_buffer, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, pool_,
                                       2 * slot + 1);
    end_written_[slot] = true;
}

void GpuTimer::mark_submitted(uint32_t slot) {
    if (slot < kSlots && end_written_[slot]) {
        pending_[slot] = true;
    }
}

std::optional<float> GpuTimer::read_ms(uint32_t slot) {
    if (slot >= kSlots || !pending_[slot]) {
        return std::nullopt;
    }
    pending_[slot] = false;
    uint64_t ticks[2] = {0, 0};
    // Without the wait flag, unfinished queries give VK_NOT_READY, which takes the same empty
    // return as an error.
    const VkResult result =
        device_->fns().vkGetQueryPoolResults(device_->handle(), pool_, 2 * slot, 2, sizeof(ticks),
                                             ticks, sizeof(uint64_t), VK_QUERY_RESULT_64_BIT);
    if (result != VK_SUCCESS) {
        return std::nullopt;
    }
    const double elapsed = static_cast<double>(timestamp_ticks(ticks[0], ticks[1], mask_));
    // The period is in nanoseconds per tick: 500,000 ticks at 40 ns are 20,000,000 ns, or 20 ms.
    return static_cast<float>(elapsed * period_ns_ / 1'000'000.0);
}

}  // namespace core::vulkan
