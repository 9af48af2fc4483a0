#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "util/result.h"
#include "vulkan/buffer.h"
#include "vulkan/descriptor_pool.h"
#include "vulkan/descriptor_set.h"
#include "vulkan/surfacenet.h"
#include "vulkan/terrain_limits.h"

namespace core::vulkan {

// What every surface net of a context shares: the 14-binding layout (with the uniform
// parameter block at binding 14 when the device's push constants are too small), the terrain
// edit buffer and the object parameter buffer (no larger than the device's storage range),
// both zero-filled at creation, and the device limits the slots' descriptors keep within.
struct SurfaceNetShared {
    std::shared_ptr<DescriptorSetLayout> layout;
    std::shared_ptr<Buffer> edit_buffer;
    std::shared_ptr<Buffer> param_buffer;
    TerrainLimits limits;

    static util::Result<SurfaceNetShared> create(
        std::shared_ptr<Device> device, std::uint64_t param_bytes = kSurfaceNetObjectParamBytes);
};

// The buffers of one meshing job and its set (bindings 0 to 7 written).
struct SurfaceNetSlot {
    std::shared_ptr<Buffer> vertices;
    std::shared_ptr<Buffer> indices;
    std::shared_ptr<Buffer> vertex_counter;
    std::shared_ptr<Buffer> index_counter;
    std::shared_ptr<Buffer> id_map;
    std::shared_ptr<Buffer> samples;
    // The job's parameter block, written before each submission; only on the uniform path.
    std::shared_ptr<Buffer> params;
    VkDescriptorSet set = VK_NULL_HANDLE;
};

// A few slots of surface-net meshing for chunks of one size. The contour pipeline is the
// caller's to register (with the shared layout, kContourBindings and the 144-byte range, or
// binding 14 added on the uniform path); the sets come from the caller's descriptor pool and
// live as long as it does.
class SurfaceNet {
  public:
    static util::Result<SurfaceNet> create(std::shared_ptr<Device> device,
                                           DescriptorPoolAllocator& sets, std::uint32_t chunk_size,
                                           std::size_t slot_count, SurfaceNetShared shared);
    // Eight slots on shared resources of their own.
    static util::Result<SurfaceNet> with_defaults(std::shared_ptr<Device> device,
                                                  DescriptorPoolAllocator& sets,
                                                  std::uint32_t chunk_size);

    // The slot's mesh copied into buffers of its own; none when it has no vertex or index.
    // Counts beyond the slot's buffers are cut to what they hold.
    util::Result<std::optional<MeshReadback>> read_back_mesh(std::size_t slot) const;
    // Hands a job's parameter block to the slot's uniform buffer on the uniform path (the slot
    // must not be in use by the GPU); nothing on the push path.
    util::Result<void> stage_params(std::size_t slot, std::span<const std::uint8_t> params) const;

    const std::vector<SurfaceNetSlot>& slots() const { return slots_; }
    const SurfaceNetShared& shared() const { return shared_; }
    std::uint32_t chunk_size() const { return chunk_size_; }
    static constexpr std::size_t kDefaultSlots = 8;
    // A job's grid fits a slot when it has at most this many samples per axis.
    std::uint32_t max_samples_per_axis() const { return surface_net_max_samples(chunk_size_); }

  private:
    SurfaceNet(std::shared_ptr<Device> device, std::uint32_t chunk_size, SurfaceNetShared shared)
        : device_(std::move(device)), chunk_size_(chunk_size), shared_(std::move(shared)) {}

    std::shared_ptr<Device> device_;
    std::uint32_t chunk_size_ = 0;
    SurfaceNetShared shared_;
    std::vector<SurfaceNetSlot> slots_;
};

}  // namespace core::vulkan
