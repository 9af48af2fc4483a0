// The octree mesher's buffers, set and recorded build.
#include "vulkan/octree_gpu_mesher.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>

#include "util/log.h"
#include "vulkan/command_recorder.h"
#include "vulkan/one_time_commands.h"
#include "vulkan/submission.h"
#include "vulkan/vulkan_context.h"

namespace core::vulkan {
namespace {

constexpr const char* kTarget = "core::vulkan::octree";
// Coherent memory lets the CPU write the header and parameters and read results without explicit
// flushes or invalidates.
constexpr VkMemoryPropertyFlags kHostMemory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
// The destination bit is needed by the fill that zeroes the counters in record_and_submit.
constexpr VkBufferUsageFlags kStorage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                        VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
                                        VK_BUFFER_USAGE_TRANSFER_DST_BIT;
// The bindings that start small in create and get their full size at the first build. Bindings 4,
// 6 and 7 are left out and keep their own buffers; 13 is left out because it shares the buffer of
// binding 2.
constexpr std::array<std::uint32_t, 10> kLargeBindings{0, 1, 2, 3, 5, 8, 9, 10, 11, 12};
constexpr std::uint32_t kDirectPairs = 2;
constexpr std::uint32_t kDirectBinding = 13;
constexpr std::uint32_t kIndexBinding = 5;
constexpr std::uint32_t kCounterBinding = 6;
constexpr VkPipelineStageFlags kCompute = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
// A pass's writes before the next pass and the indirect dispatches that read its arguments.
constexpr VkPipelineStageFlags kComputeOrIndirect =
    VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT;
constexpr VkAccessFlags kComputeAccess =
    VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_INDIRECT_COMMAND_READ_BIT;

util::Result<void> fns_wait_idle(const VulkanContext& ctx) {
    return util::vk_check(ctx.gpu().device->fns().vkQueueWaitIdle(ctx.gpu().compute.handle));
}

std::vector<VkPushConstantRange> octree_push_range() {
    return {{VK_SHADER_STAGE_COMPUTE_BIT, 0, kOctreePushBytes}};
}

// Vulkan accepts a buffer for an indirect dispatch only if it was created with the indirect usage
// bit, so each allocation loop asks here per binding.
VkBufferUsageFlags extra_usage(std::uint32_t binding) {
    return binding == kOctreeIndirectBinding ? VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT : 0;
}

}  // namespace

OctreeCommandBuffers::~OctreeCommandBuffers() {
    release();
}

OctreeCommandBuffers::OctreeCommandBuffers(OctreeCommandBuffers&& other) noexcept
    : device_(std::move(other.device_)), pool_(other.pool_), list_(std::move(other.list_)) {
    // Emptied so that the source's destructor does not free the same command buffers a second
    // time.
    other.list_.clear();
}

OctreeCommandBuffers& OctreeCommandBuffers::operator=(OctreeCommandBuffers&& other) noexcept {
    if (this != &other) {
        // Must run before the members are replaced, because the old buffers go back to the old
        // pool through the old device.
        release();
        device_ = std::move(other.device_);
        pool_ = other.pool_;
        list_ = std::move(other.list_);
        other.list_.clear();
    }
    return *this;
}

// The GPU must be done with the buffers by now, since nothing here waits. If the device may no
// longer be used for destruction, the handles are just forgotten.
void OctreeCommandBuffers::release() {
    if (device_ != nullptr && device_->may_destroy() && !list_.empty()) {
        device_->fns().vkFreeCommandBuffers(device_->handle(), pool_,
                                            static_cast<std::uint32_t>(list_.size()), list_.data());
    }
    list_.clear();
}

// Shared ownership lets one buffer serve two bindings, as 2 and 13 do, and lets
// OctreeDirectPair::free tell from the use count whether a mesh still holds it.
util::Result<std::shared_ptr<Buffer>> OctreeMesher::storage_buffer(std::uint64_t size,
                                                                   VkBufferUsageFlags extra) const {
    KTRY_ASSIGN(Buffer buffer, Buffer::create(device_, size, kStorage | extra, kHostMemory));
    return std::make_shared<Buffer>(std::move(buffer));
}

util::Result<OctreeMesher> OctreeMesher::create(VulkanContext& ctx,
                                                std::shared_ptr<DescriptorSetLayout> layout,
                                                util::SharedBytes vertex_shader,
                                                util::SharedBytes ring_shader) {
    if (!vertex_shader || !ring_shader) {
        return util::Error::text("the request carries no octree_vertex or octree_ring SPIR-V");
    }
    const TerrainLimits limits = terrain_limits(ctx.gpu().device->caps().properties.limits);
    OctreeMesher mesher(ctx.gpu().device, std::move(layout), limits);
    mesher.vertex_shader_ = std::move(vertex_shader);
    mesher.ring_shader_ = std::move(ring_shader);
    const std::pair<const char*, std::span<const std::uint32_t>> own[] = {
        {kOctreeVertexPipeline, kOctreeVertexBindings},
        {kOctreeRingPipeline, kOctreeRingBindings},
    };
    for (const auto& [name, bindings] : own) {
        if (ctx.has_pipeline(name)) {
            continue;
        }
        // The name is a plain char pointer; going through string_view compares the text rather
        // than the addresses.
        const util::SharedBytes& spirv = name == std::string_view(kOctreeVertexPipeline)
                                             ? mesher.vertex_shader_
                                             : mesher.ring_shader_;
        KTRY(ctx.register_compute_pipeline(name, *spirv, {mesher.layout_},
                                           {{bindings.begin(), bindings.end()}},
                                           octree_push_range()));
    }
    KTRY_ASSIGN(mesher.set_, ctx.allocate_descriptor_set(mesher.layout_->handle()));
    for (std::uint32_t b = 0; b < kOctreeInitialBytes.size(); ++b) {
        if (b == kOctreeParamBinding) {
            // Grown to fit the parameters of a build.
            KTRY_ASSIGN(mesher.buffers_[b], mesher.storage_buffer(16, 0));
        } else if (b != kDirectBinding) {
            KTRY_ASSIGN(mesher.buffers_[b],
                        mesher.storage_buffer(kOctreeInitialBytes[b], extra_usage(b)));
        }
    }
    // Binding 13 needs a real buffer even when no direct build runs, as write_descriptor_sets
    // dereferences every slot. It shares binding 2 until a direct build points it at a pool
    // buffer.
    mesher.buffers_[kDirectBinding] = mesher.buffers_[2];
    mesher.write_descriptor_sets();
    // A device with too little storage range only causes a warning. Creation goes on, and
    // write_binding limits each descriptor to the range the device allows.
    if (const auto shortfall =
            octree_storage_shortfall(ctx.gpu().device->caps().properties.limits)) {
        KLOG_WARN(kTarget, "{}", *shortfall);
    }
    return mesher;
}

void OctreeMesher::write_binding(std::uint32_t binding, const Buffer& buffer) const {
    // Shaders see no more of a buffer than the device's storage range.
    const VkDescriptorBufferInfo info{buffer.handle(), 0,
                                      terrain_storage_window(buffer.size(), limits_)};
    write_buffer_descriptor(set_, *device_, binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, {&info, 1});
}

void OctreeMesher::write_descriptor_sets() const {
    for (std::uint32_t b = 0; b < buffers_.size(); ++b) {
        write_binding(b, *buffers_[b]);
    }
}

// Runs only while no build is in flight, so replacing buffers and rewriting the set cannot disturb
// the GPU. The ready flag is set after the last allocation, so a failure halfway makes the next
// build allocate the whole list again.
util::Result<void> OctreeMesher::allocate_large_buffers() {
    for (const std::uint32_t b : kLargeBindings) {
        KTRY_ASSIGN(buffers_[b], storage_buffer(kOctreeBuiltBytes[b], extra_usage(b)));
    }
    // Binding 2 has just been replaced, so the alias must be renewed or binding 13 would keep the
    // small first buffer alive and in use.
    buffers_[kDirectBinding] = buffers_[2];
    buffers_ready_ = true;
    write_descriptor_sets();
    return {};
}

// Grows the parameter buffer when needed and never shrinks it. The old contents are not copied,
// because build writes the full parameter list afterwards.
util::Result<void> OctreeMesher::ensure_param_room(std::uint64_t bytes) {
    const std::uint64_t window = limits_.storage_range;
    if (bytes > window) {
        return util::Error::text(fmt::format(
            "octree parameters of {} bytes exceed this device's maxStorageBufferRange of {}", bytes,
            window));
    }
    if (bytes <= buffers_[kOctreeParamBinding]->size()) {
        return {};
    }
    // Rounding up to a power of two saves reallocations for slowly growing lists: 5000 bytes give
    // 8192. The cap at the window still leaves enough room, since larger requests were refused
    // above.
    KTRY_ASSIGN(buffers_[kOctreeParamBinding],
                storage_buffer(std::min(std::bit_ceil(bytes), window), 0));
    // The descriptor still names the old buffer; build rewrites the set before it records
    // anything.
    sets_dirty_ = true;
    return {};
}

std::uint64_t OctreeMesher::addressable_nodes() const {
    // A node takes 32 bytes in binding 8 and 64 in binding 10, so the scarcer one decides: two
    // windows of 6400 bytes hold 200 and 100 nodes, which gives 100.
    return std::min(terrain_storage_window(buffers_[8]->size(), limits_) / 32,
                    terrain_storage_window(buffers_[10]->size(), limits_) / 64);
}

// Prepares buffers, descriptors and CPU-written input, then hands over to record_and_submit. The
// level check comes before the queueing, so a bad request is refused at once instead of failing
// later from the queue.
util::Result<void> OctreeMesher::build(VulkanContext& ctx, std::uint64_t object_id,
                                       const OctreeRequest& request) {
    const auto start = std::chrono::steady_clock::now();
    if (!octree_levels_valid(request.levels)) {
        return util::Error::text(
            fmt::format("{} octree levels asked for, at most {} fit the header", request.levels,
                        kOctreeMaxLevels));
    }
    // All builds share one descriptor set and one group of work buffers, and neither may change
    // while the GPU uses them. The request is copied into the queue, so the caller need not keep
    // it.
    if (in_flight_) {
        pending_.emplace_back(object_id, request);
        return {};
    }
    if (!buffers_ready_) {
        KTRY(allocate_large_buffers());
    }
    const std::uint64_t param_bytes = std::uint64_t{request.params.size()} * sizeof(float);
    KTRY(ensure_param_room(param_bytes));
    std::optional<std::size_t> direct;
    if (request.direct != 0) {
        // The pool is made on the first direct build, so a mesher that never gets one does not pay
        // for its memory.
        if (direct_pool_.empty()) {
            for (std::uint32_t n = 0; n < kDirectPairs; ++n) {
                KTRY_ASSIGN(auto vertices, storage_buffer(kOctreeDirectVertexBytes,
                                                          VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));
                KTRY_ASSIGN(auto indices, storage_buffer(kOctreeDirectIndexBytes,
                                                         VK_BUFFER_USAGE_INDEX_BUFFER_BIT));
                direct_pool_.push_back({std::move(vertices), std::move(indices)});
            }
        }
        for (std::size_t i = 0; i < direct_pool_.size() && !direct; ++i) {
            if (direct_pool_[i].free()) {
                direct = i;
            }
        }
        // With each pair still held by someone outside the pool, the build fails rather than
        // waits; it is not put in the queue.
        if (!direct) {
            return util::Error::text(kOctreeNoDirectBuffer);
        }
        // The full rewrite has to come first, because it would set bindings 5 and 13 back to the
        // mesher's own buffers.
        if (sets_dirty_) {
            write_descriptor_sets();
        }
        write_binding(kIndexBinding, *direct_pool_[*direct].indices);
        write_binding(kDirectBinding, *direct_pool_[*direct].vertices);
        // Left dirty on purpose: the set now points at the pool pair, and the next build that is
        // not direct must restore bindings 5 and 13.
        sets_dirty_ = true;
    } else if (sets_dirty_) {
        write_descriptor_sets();
        sets_dirty_ = false;
    }
    const auto header = octree_header(request.header_words, request.direct != 0);
    KTRY(buffers_[kOctreeHeaderBinding]->write(0, header.data(), kOctreeHeaderBytes));
    if (!request.params.empty()) {
        KLOG_INFO(kTarget, "OCTREE params {} floats, buffer {} bytes", request.params.size(),
                  buffers_[kOctreeParamBinding]->size());
        KTRY(buffers_[kOctreeParamBinding]->write(0, request.params.data(), param_bytes));
    }
    // The capacity counts 4-byte indices within the part of the buffer the shader can see, not the
    // whole allocation: a window of 4096 bytes gives 1024.
    const Buffer& indices = direct ? *direct_pool_[*direct].indices : *buffers_[kIndexBinding];
    const auto index_capacity =
        static_cast<std::uint32_t>(terrain_storage_window(indices.size(), limits_) / 4);
    // Owns the command buffers until the last submission succeeds and they move into in_flight_.
    // On an earlier error the destructor frees them when build returns.
    OctreeCommandBuffers cmds(device_, ctx.compute_command_pool()->handle());
    auto recorded = record_and_submit(ctx, cmds, start, object_id, request,
                                      octree_level_count(request.levels), index_capacity, direct);
    if (!recorded.ok() && cmds.list().size() > 1) {
        // Earlier parts went to the queue: they must end before their buffers are freed.
        (void)fns_wait_idle(ctx);
    }
    return recorded;
}

// Ends and submits the current part without a fence, then returns the buffer in which recording
// continues. Both stay in cmds, because the submitted part may still be running.
util::Result<VkCommandBuffer> OctreeMesher::split_submit(VulkanContext& ctx, VkCommandBuffer cmd,
                                                         OctreeCommandBuffers& cmds) const {
    // The next part is made first: a build whose list holds one buffer has sent nothing to
    // the queue, so a failure frees it without a wait.
    KTRY_ASSIGN(VkCommandBuffer next, begin_single_time_commands(*ctx.compute_command_pool()));
    cmds.add(next);
    KTRY(util::vk_check(device_->fns().vkEndCommandBuffer(cmd)));
    KTRY(submit_commands(*device_, ctx.gpu().compute, cmd));
    // Submission order holds across submissions to one queue, so this opening barrier also covers
    // the writes of the parts already sent, and no semaphore is needed between them.
    CommandRecorder(*device_, next)
        .memory_barrier(kCompute, VK_ACCESS_SHADER_WRITE_BIT, kComputeOrIndirect, kComputeAccess);
    return next;
}

util::Result<void> OctreeMesher::record_and_submit(
    VulkanContext& ctx, OctreeCommandBuffers& cmds, std::chrono::steady_clock::time_point start,
    std::uint64_t object_id, const OctreeRequest& request, std::uint32_t levels,
    std::uint32_t index_capacity, std::optional<std::size_t> direct) {
    // All three pipelines are looked up before any command buffer exists, so a missing one fails
    // with nothing to free or wait for.
    const auto build = ctx.pipelines().find(request.build_pipeline_name);
    if (build == ctx.pipelines().end()) {
        return util::Error::text(kOctreeBuildPipelineMissing);
    }
    const auto vertex = ctx.pipelines().find(request.vertex_pipeline);
    if (vertex == ctx.pipelines().end()) {
        return util::Error::text(kOctreeVertexPipelineMissing);
    }
    const auto ring = ctx.pipelines().find(kOctreeRingPipeline);
    if (ring == ctx.pipelines().end()) {
        return util::Error::text("octree_ring pipeline missing");
    }
    // Indexed by the numeric value of OctreeStep::Pipeline, so the order here must match that
    // enum.
    const Pipeline* by_kind[] = {&build->second, &vertex->second, &ring->second};

    KTRY_ASSIGN(VkCommandBuffer cmd, begin_single_time_commands(*ctx.compute_command_pool()));
    cmds.add(cmd);
    CommandRecorder rec(*device_, cmd);
    rec.fill_buffer(buffers_[kCounterBinding]->handle(), 0, kOctreeCounterBytes, 0);
    // Covers two sources at once: the counter fill just recorded, and the header and parameters
    // that build wrote from the CPU.
    rec.memory_barrier(VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT,
                       VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_HOST_WRITE_BIT, kCompute,
                       VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);

    const std::vector<OctreeStep> steps = octree_build_steps(
        levels, request.root_extent, request.vertex_constant_a, request.vertex_constant_b,
        request.direct != 0, request.color_from_position != 0, index_capacity);
    const Pipeline* bound = nullptr;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const OctreeStep& step = steps[i];
        if (step.split_before) {
            KTRY_ASSIGN(cmd, split_submit(ctx, cmd, cmds));
            rec = CommandRecorder(*device_, cmd);
            // A new command buffer inherits no bound pipeline or descriptor set, so the next step
            // must bind again even if it uses the same pipeline.
            bound = nullptr;
        }
        const Pipeline& pipeline = *by_kind[static_cast<std::size_t>(step.pipeline)];
        if (bound != &pipeline) {
            rec.bind_compute(pipeline.pipeline(), pipeline.layout(), set_);
            bound = &pipeline;
        }
        rec.push_compute_constants(pipeline.layout(), kOctreePushBytes, step.push.data());
        // A negative offset means a single workgroup. Otherwise it is a byte offset to three
        // 32-bit group counts, so offsets 0, 12, 24 and 36 address four records in a row.
        if (step.indirect_offset < 0) {
            rec.dispatch(1, 1, 1);
        } else {
            rec.dispatch_indirect(buffers_[kOctreeIndirectBinding]->handle(),
                                  static_cast<VkDeviceSize>(step.indirect_offset));
        }
        // Each step may read what the one before it wrote. The last step has no successor and gets
        // the host barrier below instead.
        if (i + 1 < steps.size()) {
            rec.memory_barrier(kCompute, VK_ACCESS_SHADER_WRITE_BIT, kComputeOrIndirect,
                               kComputeAccess);
        }
    }
    // A signalled fence alone does not make shader writes visible to the CPU; this barrier does,
    // for the results read after the build.
    rec.memory_barrier(kCompute, VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                       VK_ACCESS_HOST_READ_BIT);
    KTRY(util::vk_check(device_->fns().vkEndCommandBuffer(cmd)));
    KTRY_ASSIGN(Fence fence, Fence::create(device_, false));
    // Only the last part carries the fence. Its signal also waits for work submitted earlier to
    // the same queue, so it marks the end of all parts.
    KTRY(submit_commands(*device_, ctx.gpu().compute, cmd, {.fence = fence.handle()}));
    // Set only after the submission succeeded, so a failed build leaves the mesher idle. The
    // stored capacity and flags keep the values this build was recorded with, whatever later
    // requests ask for.
    in_flight_.emplace(OctreeInFlight{std::move(cmds), std::move(fence), start, object_id, direct,
                                      index_capacity, request.color_from_position != 0});
    return {};
}

}  // namespace core::vulkan
