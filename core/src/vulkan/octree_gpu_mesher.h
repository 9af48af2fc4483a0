#pragma once

#include <vulkan/vulkan_core.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/result.h"
#include "util/shared_bytes.h"
#include "vulkan/buffer.h"
#include "vulkan/descriptor_set.h"
#include "vulkan/octree_mesher.h"
#include "vulkan/records/octree_request.h"
#include "vulkan/sync.h"
#include "vulkan/terrain_limits.h"

namespace core::vulkan {

class VulkanContext;
struct MeshJobResults;
struct ReadyMesh;

// Command buffers of the compute pool, freed together.
class OctreeCommandBuffers {
  public:
    OctreeCommandBuffers(std::shared_ptr<Device> device, VkCommandPool pool)
        : device_(std::move(device)), pool_(pool) {}
    ~OctreeCommandBuffers();
    OctreeCommandBuffers(OctreeCommandBuffers&& other) noexcept;
    OctreeCommandBuffers& operator=(OctreeCommandBuffers&& other) noexcept;
    OctreeCommandBuffers(const OctreeCommandBuffers&) = delete;
    OctreeCommandBuffers& operator=(const OctreeCommandBuffers&) = delete;

    void add(VkCommandBuffer cmd) { list_.push_back(cmd); }
    const std::vector<VkCommandBuffer>& list() const { return list_; }

  private:
    void release();

    std::shared_ptr<Device> device_;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    std::vector<VkCommandBuffer> list_;
};

// A vertex and an index buffer a direct build writes its finished mesh into; busy while
// anyone besides the pool holds either.
struct OctreeDirectPair {
    std::shared_ptr<Buffer> vertices;
    std::shared_ptr<Buffer> indices;
    bool free() const { return vertices.use_count() == 1 && indices.use_count() == 1; }
};

struct OctreeInFlight {
    OctreeCommandBuffers cmds;
    Fence fence;
    std::chrono::steady_clock::time_point start;
    std::uint64_t object_id = 0;
    std::optional<std::size_t> direct;  // index into the direct pool
    std::uint32_t index_capacity = 0;   // in words
    bool color_from_position = false;
};

// The GPU octree mesher: owns the buffers of bindings 0 to 13 and one descriptor set of the
// surface nets' layout, records a build in four submissions and collects it in poll. The
// large buffers are made by the first build. Render thread only.
//
// Binding 7 is a parameter buffer of the mesher's own rather than the object net's: a build
// writes its parameters while surface-net jobs may be reading theirs.
class OctreeMesher {
  public:
    // Registers "octree_vertex" and "octree_ring" (unless registered) and makes the small
    // buffers and the set.
    static util::Result<OctreeMesher> create(VulkanContext& ctx,
                                             std::shared_ptr<DescriptorSetLayout> layout,
                                             util::SharedBytes vertex_shader,
                                             util::SharedBytes ring_shader);

    // Queues the request while a build runs; otherwise records and submits it. Texts "no free
    // direct mesh buffer", "octree_build pipeline missing", "octree vertex pipeline missing",
    // a refused level count or parameter list, or the failing Vulkan result.
    util::Result<void> build(VulkanContext& ctx, std::uint64_t object_id,
                             const OctreeRequest& request);
    // Collects a finished build (its mesh, or the empty result, into `results`) and starts the
    // next queued request.
    void poll(VulkanContext& ctx, MeshJobResults& results);
    // The mesher's own binding 2 and binding 5 buffers with no counts.
    ReadyMesh empty_result(std::uint64_t object_id) const;

    const util::SharedBytes& vertex_shader() const { return vertex_shader_; }
    const util::SharedBytes& ring_shader() const { return ring_shader_; }
    void set_shaders(util::SharedBytes vertex, util::SharedBytes ring) {
        vertex_shader_ = std::move(vertex);
        ring_shader_ = std::move(ring);
    }
    const std::shared_ptr<DescriptorSetLayout>& layout() const { return layout_; }
    const std::shared_ptr<Buffer>& buffer(std::uint32_t binding) const {
        return buffers_.at(binding);
    }
    bool busy() const { return in_flight_.has_value(); }
    std::size_t pending() const { return pending_.size(); }
    std::size_t direct_pairs() const { return direct_pool_.size(); }

  private:
    OctreeMesher(std::shared_ptr<Device> device, std::shared_ptr<DescriptorSetLayout> layout,
                 TerrainLimits limits)
        : device_(std::move(device)), layout_(std::move(layout)), limits_(limits) {}

    util::Result<std::shared_ptr<Buffer>> storage_buffer(std::uint64_t size,
                                                         VkBufferUsageFlags extra) const;
    void write_descriptor_sets() const;
    void write_binding(std::uint32_t binding, const Buffer& buffer) const;
    util::Result<void> allocate_large_buffers();
    util::Result<void> ensure_param_room(std::uint64_t bytes);
    util::Result<VkCommandBuffer> split_submit(VulkanContext& ctx, VkCommandBuffer cmd,
                                               OctreeCommandBuffers& cmds) const;
    util::Result<void> record_and_submit(VulkanContext& ctx, OctreeCommandBuffers& cmds,
                                         std::chrono::steady_clock::time_point start,
                                         std::uint64_t object_id, const OctreeRequest& request,
                                         std::uint32_t levels, std::uint32_t index_capacity,
                                         std::optional<std::size_t> direct);
    // What the windows of bindings 8 and 10 hold for the shaders, in nodes.
    std::uint64_t addressable_nodes() const;
    void finish(MeshJobResults& results, const OctreeInFlight& done);

    std::shared_ptr<Device> device_;
    std::shared_ptr<DescriptorSetLayout> layout_;
    TerrainLimits limits_;
    util::SharedBytes vertex_shader_;
    util::SharedBytes ring_shader_;
    std::vector<OctreeDirectPair> direct_pool_;
    std::deque<std::pair<std::uint64_t, OctreeRequest>> pending_;
    std::optional<OctreeInFlight> in_flight_;
    std::array<std::shared_ptr<Buffer>, 14> buffers_{};
    VkDescriptorSet set_ = VK_NULL_HANDLE;
    bool buffers_ready_ = false;
    bool sets_dirty_ = false;
};

}  // namespace core::vulkan
