/*
 * Builds the GPU buffers and descriptor sets that surface-net meshing jobs run on, and copies
 * finished meshes out of them. Creation goes from shared to private: the layout, edit buffer and
 * parameter buffer come first, then each slot gets a set of that layout, its own buffers and the
 * descriptor writes that tie them together. For a job, stage_params fills the slot's uniform block
 * where there is one, and after the GPU has finished, read_back_mesh turns the counters and
 * geometry buffers into a standalone mesh. Recording and submitting the work is left to the
 * caller.
 */
#include "vulkan/surfacenet_slots.h"

#include <algorithm>
#include <array>
#include <vector>

namespace core::vulkan {
namespace {

// Host-visible so the CPU can fill and read the buffers directly; host-coherent so those accesses
// need no explicit flush or invalidate. Every buffer made here uses it, including the draw buffers
// of a read-back.
constexpr VkMemoryPropertyFlags kHostMemory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkBufferUsageFlags kStorage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                        VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
                                        VK_BUFFER_USAGE_TRANSFER_DST_BIT;

util::Result<std::shared_ptr<Buffer>> make_buffer(const std::shared_ptr<Device>& device,
                                                  std::uint64_t size, VkBufferUsageFlags usage) {
    auto buffer = Buffer::create(device, size, usage, kHostMemory);
    if (!buffer.ok()) {
        return buffer.error();
    }
    return std::make_shared<Buffer>(std::move(buffer).value());
}

// Memory fresh from the driver is not guaranteed to be zero.
util::Result<void> zero_fill(Buffer& buffer) {
    // Works in 16 MiB pieces so the block of zeros in host memory stays small even for a parameter
    // buffer of hundreds of megabytes. The edit buffer's 60,502,032 bytes take three full pieces
    // and a last one of 10,170,384.
    constexpr std::uint64_t kPiece = 16ull << 20;
    const std::vector<std::uint8_t> zeros(std::min<std::uint64_t>(kPiece, buffer.size()), 0);
    for (std::uint64_t at = 0; at < buffer.size(); at += kPiece) {
        const std::uint64_t length = std::min<std::uint64_t>(kPiece, buffer.size() - at);
        // The first failed write ends the fill, so on an error the rest of the buffer keeps
        // whatever it held.
        if (auto written = buffer.write(at, zeros.data(), length); !written.ok()) {
            return written;
        }
    }
    return {};
}

}  // namespace

util::Result<SurfaceNetShared> SurfaceNetShared::create(std::shared_ptr<Device> device,
                                                        std::uint64_t param_bytes) {
    SurfaceNetShared shared;
    // The limits come first because two later steps depend on them: whether the layout gets a
    // uniform binding, and how large the parameter buffer may be.
    shared.limits = terrain_limits(device->caps().properties.limits);
    const bool uniform = shared.limits.params == TerrainParamPath::UniformBuffer;
    auto edits = make_buffer(device, kSurfaceNetEditBufferBytes, kStorage);
    if (!edits.ok()) {
        return edits.error();
    }
    shared.edit_buffer = *edits;
    // The edit table stores key + 1, so an all-zero table reads as one without entries.
    if (auto filled = zero_fill(*shared.edit_buffer); !filled.ok()) {
        return filled.error();
    }
    // Each binding number equals its index here, and the set writes in SurfaceNet::create rely on
    // the same numbering. The layout declares all 14 storage bindings although a slot's set fills
    // only 0 to 7.
    std::vector<VkDescriptorSetLayoutBinding> bindings(kSurfaceNetBindingCount);
    for (std::uint32_t b = 0; b < bindings.size(); ++b) {
        bindings[b] = {b, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT,
                       nullptr};
    }
    // On the uniform path the layout has 15 entries; on the push path the binding is absent, so no
    // slot may write it there.
    if (uniform) {
        bindings.push_back({kTerrainParamBinding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
                            VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
    }
    auto layout = DescriptorSetLayout::create(device, bindings);
    if (!layout.ok()) {
        return layout.error();
    }
    shared.layout = std::make_shared<DescriptorSetLayout>(std::move(layout).value());
    // Shaders see no more than the device's storage range of it, so no more is made.
    auto params = make_buffer(device, terrain_storage_window(param_bytes, shared.limits), kStorage);
    if (!params.ok()) {
        return params.error();
    }
    shared.param_buffer = *params;
    if (auto filled = zero_fill(*shared.param_buffer); !filled.ok()) {
        return filled.error();
    }
    return shared;
}

util::Result<SurfaceNet> SurfaceNet::with_defaults(std::shared_ptr<Device> device,
                                                   DescriptorPoolAllocator& sets,
                                                   std::uint32_t chunk_size) {
    // The device is copied into this call because the next line moves it away.
    KTRY_ASSIGN(SurfaceNetShared shared, SurfaceNetShared::create(device));
    return create(std::move(device), sets, chunk_size, kDefaultSlots, std::move(shared));
}

util::Result<SurfaceNet> SurfaceNet::create(std::shared_ptr<Device> device,
                                            DescriptorPoolAllocator& sets, std::uint32_t chunk_size,
                                            std::size_t slot_count, SurfaceNetShared shared) {
    // The device is copied, not moved, since the buffer creation and descriptor writes below still
    // need it. A failure further down drops the net, and with it the references to the buffers of
    // the slots built so far.
    SurfaceNet net(device, chunk_size, std::move(shared));
    const SurfaceNetSlotSizes sizes = surface_net_slot_sizes(chunk_size);
    for (std::size_t n = 0; n < slot_count; ++n) {
        auto set = sets.allocate(net.shared_.layout->handle());
        if (!set.ok()) {
            return set.error();
        }
        SurfaceNetSlot slot;
        slot.set = *set;
        // Pairs each slot member with its size so one loop can create them all. The pointers lead
        // into the local slot, which therefore must not be moved until the loop is done. Each
        // counter is a single 32-bit value.
        const std::array<std::pair<std::shared_ptr<Buffer>*, std::uint64_t>, 6> buffers{{
            {&slot.vertices, sizes.vertex_bytes},
            {&slot.indices, sizes.index_bytes},
            {&slot.vertex_counter, 4},
            {&slot.index_counter, 4},
            {&slot.id_map, sizes.id_map_bytes},
            {&slot.samples, sizes.sample_bytes},
        }};
        for (const auto& [target, size] : buffers) {
            auto buffer = make_buffer(device, size, kStorage);
            if (!buffer.ok()) {
                return buffer.error();
            }
            *target = *buffer;
        }
        // Device memory starts undefined; a slot no job has used yet must read back as empty.
        for (Buffer* counter : {slot.vertex_counter.get(), slot.index_counter.get()}) {
            if (auto filled = zero_fill(*counter); !filled.ok()) {
                return filled.error();
            }
        }
        // The position in this array is the binding number, so the order must match the shaders:
        // the contour pass uses 0 to 4 and density_fill uses 5 and 6. The last two are shared, so
        // every slot's set points at the same edit and parameter buffers.
        const std::array<const Buffer*, 8> bound{slot.vertices.get(),
                                                 slot.indices.get(),
                                                 slot.vertex_counter.get(),
                                                 slot.index_counter.get(),
                                                 slot.id_map.get(),
                                                 slot.samples.get(),
                                                 net.shared_.edit_buffer.get(),
                                                 net.shared_.param_buffer.get()};
        for (std::uint32_t b = 0; b < bound.size(); ++b) {
            // The bound range is limited as well as the allocation, because Vulkan rejects a
            // storage descriptor whose range exceeds maxStorageBufferRange.
            const VkDescriptorBufferInfo info{
                bound[b]->handle(), 0,
                terrain_storage_window(bound[b]->size(), net.shared_.limits)};
            write_buffer_descriptor(slot.set, *device, b, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                    {&info, 1});
        }
        // Each slot has its own 144-byte block, so staging one slot's parameters leaves those of a
        // job in another slot untouched. On the push path the pointer stays null, which is how
        // stage_params recognises that path.
        if (net.shared_.limits.params == TerrainParamPath::UniformBuffer) {
            auto params =
                make_buffer(device, kSurfaceNetPushBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
            if (!params.ok()) {
                return params.error();
            }
            slot.params = *params;
            const VkDescriptorBufferInfo info{slot.params->handle(), 0, kSurfaceNetPushBytes};
            write_buffer_descriptor(slot.set, *device, kTerrainParamBinding,
                                    VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, {&info, 1});
        }
        net.slots_.push_back(std::move(slot));
    }
    return net;
}

util::Result<void> SurfaceNet::stage_params(std::size_t index,
                                            std::span<const std::uint8_t> params) const {
    // An index past the last slot throws std::out_of_range instead of returning an error;
    // read_back_mesh does the same.
    const SurfaceNetSlot& slot = slots_.at(index);
    if (!slot.params) {
        return {};
    }
    // The block is always the whole 144 bytes in the buffer; a shorter one is zero-padded.
    std::array<std::uint8_t, kSurfaceNetPushBytes> block{};
    // Input beyond 144 bytes is cut off. With 100 bytes given, the last 44 are written as zeros,
    // so nothing of the previous job's block survives.
    std::copy_n(params.begin(), std::min<std::size_t>(params.size(), block.size()), block.begin());
    return slot.params->write(0, block.data(), block.size());
}

util::Result<std::optional<MeshReadback>> SurfaceNet::read_back_mesh(std::size_t index) const {
    // Nothing here waits for the GPU, so the job must be complete and its writes visible to the
    // host before this is called.
    const SurfaceNetSlot& slot = slots_.at(index);
    std::uint32_t v = 0;
    std::uint32_t i = 0;
    if (auto read = slot.vertex_counter->read(0, &v, 4); !read.ok()) {
        return read.error();
    }
    if (auto read = slot.index_counter->read(0, &i, 4); !read.ok()) {
        return read.error();
    }
    // Besides reporting an empty mesh, this keeps zero-sized buffers from being requested below,
    // which Vulkan does not allow.
    if (v == 0 || i == 0) {
        return std::optional<MeshReadback>{};
    }
    // Only the two sizes that clamp_mesh_counts reads are filled in, taken from the actual
    // buffers. At chunk size 16, a count of 60,000 vertices is cut to 50,653, and indices stop at
    // 1,215,672 / 4 = 303,918.
    SurfaceNetSlotSizes sizes{};
    sizes.vertex_bytes = slot.vertices->size();
    sizes.index_bytes = slot.indices->size();
    const MeshCounts counts = clamp_mesh_counts(v, i, sizes);
    const std::uint64_t vertex_bytes = std::uint64_t{counts.vertices} * kSurfaceNetVertexBytes;
    const std::uint64_t index_bytes = std::uint64_t{counts.indices} * 4;
    auto vertices =
        make_buffer(device_, vertex_bytes,
                    VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    if (!vertices.ok()) {
        return vertices.error();
    }
    auto indices = make_buffer(device_, index_bytes,
                               VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    if (!indices.ok()) {
        return indices.error();
    }
    // Goes through a temporary host vector, so a read-back briefly needs host memory for the
    // larger of the two parts. Only the counted bytes are copied, not the slot's whole buffer.
    const auto copy = [](const Buffer& from, Buffer& to,
                         std::uint64_t bytes) -> util::Result<void> {
        std::vector<std::uint8_t> staging(bytes);
        if (auto read = from.read(0, staging.data(), bytes); !read.ok()) {
            return read;
        }
        return to.write(0, staging.data(), bytes);
    };
    if (auto done = copy(*slot.vertices, **vertices, vertex_bytes); !done.ok()) {
        return done.error();
    }
    if (auto done = copy(*slot.indices, **indices, index_bytes); !done.ok()) {
        return done.error();
    }
    // The result shares no buffer with the slot, so the slot can take another job while this mesh
    // is still being drawn.
    return std::optional<MeshReadback>{
        MeshReadback{*vertices, *indices, counts.vertices, counts.indices}};
}

}  // namespace core::vulkan
