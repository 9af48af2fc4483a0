// Surface-net jobs, terrain variants, edit uploads and height probes on the render thread.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "embedded/terrain_shaders.h"
#include "embedded/terrain_shaders_uniform.h"
#include "util/log.h"
#include "vulkan/height_probe_pool.h"
#include "vulkan/one_time_commands.h"
#include "vulkan/submission.h"
#include "vulkan/terrain_edits.h"
#include "vulkan/vulkan_context.h"

namespace core::vulkan {
namespace {

// Starts compute work, polls it without blocking and hands back the results. Each round of
// pump_mesh_jobs collects finished jobs, reads their meshes, starts queued jobs in the freed
// slots, then does the same for height probes. A mesh job needs the surface net from
// prepare_surface_net and a hermite pipeline registered under its variant key. Terrain and object
// slots share one number range, split at kObjectNetSlotBase, and the in-flight lists own each
// submission until its fence has signalled.
constexpr const char* kTarget = "core::vulkan::mesh_jobs";
// Tested between rounds, so a long round can overrun it. Elapsed time is cut to whole milliseconds
// and compared with >, so 4.9 ms still allows another round and 5 ms does not.
constexpr auto kPumpBudget = std::chrono::milliseconds(4);
constexpr const char* kHermiteMissing =
    "Hermite key not registered (missing RegisterHermiteVariant)";

// Rounds up so that the groups cover all n items: 65 items at an edge of 8 need 9 groups, and 0
// items need none.
std::uint32_t groups_of(std::uint32_t n, std::uint32_t edge) {
    return (n + edge - 1) / edge;
}

util::Error named(const char* what, const util::Error& error) {
    return util::Error::text(fmt::format("{}: {}", what, error));
}

}  // namespace

SubmittedCompute::~SubmittedCompute() {
    release();
}

// The handle is tested before fence_ is used, because a moved-from object has given its fence
// away. Clearing the handle makes a second call do nothing. The buffer must not be executing any
// more when this runs.
void SubmittedCompute::release() {
    if (cmd_ != VK_NULL_HANDLE && fence_.device().may_destroy()) {
        const Device& device = fence_.device();
        device.fns().vkFreeCommandBuffers(device.handle(), pool_, 1, &cmd_);
        cmd_ = VK_NULL_HANDLE;
    }
}

// The buffer held so far is freed first, while fence_ still leads to its device and pool_ still
// names the pool it came from.
SubmittedCompute& SubmittedCompute::operator=(SubmittedCompute&& other) noexcept {
    if (this != &other) {
        release();
        fence_ = std::move(other.fence_);
        pool_ = other.pool_;
        cmd_ = std::exchange(other.cmd_, VK_NULL_HANDLE);
    }
    return *this;
}

// Taking the handle and leaving null behind means that just one of the two objects frees the
// command buffer.
SubmittedCompute::SubmittedCompute(SubmittedCompute&& other) noexcept
    : fence_(std::move(other.fence_)),
      pool_(other.pool_),
      cmd_(std::exchange(other.cmd_, VK_NULL_HANDLE)) {}

// The fence starts unsignalled, so finished() stays false until the submitted work is done. The
// object keeps only the pool's handle, so the pool must outlive it.
util::Result<SubmittedCompute> SubmittedCompute::begin(const CommandPool& pool) {
    KTRY_ASSIGN(Fence fence, Fence::create(pool.shared_device(), false));
    KTRY_ASSIGN(VkCommandBuffer cmd, begin_single_time_commands(pool));
    return SubmittedCompute(std::move(fence), pool.handle(), cmd);
}

// Ends the recording, so all commands must be in by now. The fence is the sole sync object passed:
// no semaphore orders this work against other submissions.
util::Result<void> SubmittedCompute::submit(Queue queue) const {
    const Device& device = fence_.device();
    KTRY(util::vk_check(device.fns().vkEndCommandBuffer(cmd_)));
    return submit_commands(device, queue, cmd_, {.fence = fence_.handle()});
}

// Blocks on the fence. If the wait fails and the submission has not settled, the GPU may still be
// using both objects: the fence moves to the pool and the buffer handle is dropped, so release()
// does not free a buffer in use. The object must not be polled after that.
util::Result<void> SubmittedCompute::wait(const CommandPool& pool) {
    util::Result<void> waited = fence_.wait();
    if (!waited.ok() && !submission_settled(fence_)) {
        pool.keep_until_destroyed(std::move(fence_));
        cmd_ = VK_NULL_HANDLE;
    }
    return waited;
}

// Queries the fence without waiting. Any status other than VK_SUCCESS counts as not finished.
bool SubmittedCompute::finished() const {
    const Device& device = fence_.device();
    return device.fns().vkGetFenceStatus(device.handle(), fence_.handle()) == VK_SUCCESS;
}

// Repeats rounds of collecting and dispatching until there is no mesh work left, the in-flight
// limit is reached or the time budget is spent. Waiting height probes do not keep the loop going
// by themselves. The octree mesher is polled once per call, before the rounds.
MeshJobResults VulkanContext::pump_mesh_jobs() {
    MeshJobResults results;
    const auto start = std::chrono::steady_clock::now();
    if (mesh_jobs_.octree_mesher) {
        mesh_jobs_.octree_mesher->poll(*this, results);
    }
    const std::uint32_t limit = max_mesh_jobs();
    for (;;) {
        poll_mesh_jobs(results);
        mesh_jobs_.queue.refill();
        if (mesh_jobs_.queue.empty() && mesh_jobs_.in_flight.empty()) {
            break;
        }
        // With the limit reached nothing more can start until a job finishes, so the rest is left
        // to the next call instead of spinning here.
        if (mesh_jobs_.in_flight.size() >= limit) {
            break;
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        if (elapsed > kPumpBudget) {
            break;
        }
    }
    return results;
}

util::Result<void> VulkanContext::copy_buffer(const Buffer& source, const Buffer& destination,
                                              VkDeviceSize size) {
    const VkBufferCopy region{0, 0, size};
    auto copied = run_single_time_commands(
        *graphics_command_pool_, gpu_.graphics, [&](const CommandRecorder& rec) {
            rec.copy_buffer(source.handle(), destination.handle(), region);
        });
    if (!copied.ok()) {
        return named("Failed to copy buffer", copied.error());
    }
    return {};
}

// Builds a pipeline on the net's shared layout, with the parameter block delivered the way this
// device takes it: through an extra uniform buffer binding or through push constants.
util::Result<void> VulkanContext::register_terrain_pipeline(
    const std::string& name, std::span<const std::uint8_t> spirv,
    std::span<const std::uint32_t> bindings) {
    const SurfaceNetShared& shared = mesh_jobs_.surface_net->shared();
    std::vector<std::uint32_t> used(bindings.begin(), bindings.end());
    std::vector<VkPushConstantRange> ranges;
    if (shared.limits.params == TerrainParamPath::UniformBuffer) {
        // The uniform path creates the pipeline without a push constant range, so a shader that
        // declares push constants would not match its layout.
        if (spirv_declares_push_constants(spirv)) {
            return util::Error::text(fmt::format(
                "{} takes its parameter block as push constants, but this device offers fewer "
                "than {} bytes of them: it must read the block from binding {}",
                name, kSurfaceNetPushBytes, kTerrainParamBinding));
        }
        used.push_back(kTerrainParamBinding);
    } else {
        ranges.push_back({VK_SHADER_STAGE_COMPUTE_BIT, 0, kSurfaceNetPushBytes});
    }
    return register_compute_pipeline(name, std::vector<std::uint8_t>(spirv.begin(), spirv.end()),
                                     {shared.layout}, {used}, ranges);
}

// Does its work once: when a net exists the call returns at once, and upload_edits and keep have
// no effect.
util::Result<void> VulkanContext::prepare_surface_net(bool upload_edits,
                                                      const MeshVariantStore* keep) {
    if (mesh_jobs_.surface_net) {
        return {};
    }
    if (!mesh_jobs_.limits_warned) {
        warn_terrain_limits(gpu_.device->caps().properties.limits);
        mesh_jobs_.limits_warned = true;
    }
    auto shared = SurfaceNetShared::create(gpu_.device);
    if (!shared.ok()) {
        return named("Failed to init SurfaceNet", shared.error());
    }
    auto net = SurfaceNet::create(gpu_.device, *descriptor_allocator_, kSurfaceNetChunkSize,
                                  kSurfaceNetSlots, std::move(shared).value());
    if (!net.ok()) {
        return named("Failed to init SurfaceNet", net.error());
    }
    // Stored before any pipeline is made, because register_terrain_pipeline and the variant
    // methods read the layout and parameter path from mesh_jobs_.surface_net.
    mesh_jobs_.surface_net = std::move(net).value();
    const bool uniform =
        mesh_jobs_.surface_net->shared().limits.params == TerrainParamPath::UniformBuffer;
    if (!has_pipeline(kSurfaceNetContourPipeline)) {
        // The embedded shaders come in two sets, and the choice must follow the parameter path:
        // register_terrain_pipeline rejects a push constant shader on the uniform path.
        const auto contour = uniform ? embedded::terrain_shaders_uniform::surfacenet_contour_comp
                                     : embedded::terrain_shaders::surfacenet_contour_comp;
        if (auto made = register_terrain_pipeline(kSurfaceNetContourPipeline, contour.bytes(),
                                                  kContourBindings);
            !made.ok()) {
            return named("Failed to init SurfaceNet", made.error());
        }
    }
    if (auto fill = ensure_density_fill_pipeline(); !fill.ok()) {
        return named("Failed to create density_fill pipeline", fill.error());
    }
    if (keep != nullptr) {
        // Variants registered before a context reset come back with the new net.
        for (const auto& [key, spirv] : keep->hermite) {
            // A variant that fails is logged and passed over, so it does not hold back the others
            // or fail the whole preparation.
            if (auto again = register_hermite_variant(key, spirv); !again.ok()) {
                KLOG_ERROR(kTarget, "hermite variant {} not registered again: {}", key,
                           again.error());
            }
        }
        for (const auto& [key, spirv] : keep->density) {
            if (auto again = register_density_variant(key, spirv); !again.ok()) {
                KLOG_ERROR(kTarget, "density variant {} not registered again: {}", key,
                           again.error());
            }
        }
    }
    // Uploads every chunk the store lists, not just recent changes, since the net has only now
    // been created.
    if (upload_edits) {
        upload_terrain_edits(TerrainEdits::instance().chunk_indices());
    }
    return {};
}

// Provides the density pass used by jobs whose key has no density variant. dispatch_hermite calls
// it for each job, which costs just a lookup once the pipeline exists.
util::Result<void> VulkanContext::ensure_density_fill_pipeline() {
    if (!mesh_jobs_.surface_net) {
        return util::Error::text("SurfaceNet not initialized");
    }
    if (has_pipeline(kDensityFillPipeline)) {
        return {};
    }
    const bool uniform =
        mesh_jobs_.surface_net->shared().limits.params == TerrainParamPath::UniformBuffer;
    const auto fill = uniform ? embedded::terrain_shaders_uniform::density_fill_comp
                              : embedded::terrain_shaders::density_fill_comp;
    return register_terrain_pipeline(kDensityFillPipeline, fill.bytes(), kDensityFillBindings);
}

// The key becomes part of the pipeline name. If that pipeline already exists the SPIR-V is not
// looked at, so null is accepted then, and different code under the same key does not replace the
// old pipeline.
util::Result<void> VulkanContext::register_hermite_variant(std::uint64_t key,
                                                           const util::SharedBytes& spirv) {
    if (!mesh_jobs_.surface_net) {
        return util::Error::text("SurfaceNet not initialized");
    }
    const std::string name = fmt::format("{}{}", kHermiteVariantPrefix, key);
    if (!has_pipeline(name)) {
        if (!spirv) {
            return util::Error::text("the message carries no SPIR-V");
        }
        if (auto made = register_terrain_pipeline(name, *spirv, kHermiteBindings); !made.ok()) {
            return named("Failed to create hermite variant pipeline", made.error());
        }
    }
    // Entered only once the pipeline exists, because dispatch_hermite goes from key to name to
    // pipeline.
    mesh_jobs_.hermite_variants[key] = name;
    return {};
}

// Works like register_hermite_variant, but the entry is optional for a job: a key missing here
// falls back to the density fill pipeline.
util::Result<void> VulkanContext::register_density_variant(std::uint64_t key,
                                                           const util::SharedBytes& spirv) {
    if (!mesh_jobs_.surface_net) {
        return util::Error::text("SurfaceNet not initialized");
    }
    const std::string name = fmt::format("{}{}", kDensityVariantPrefix, key);
    if (!has_pipeline(name)) {
        if (!spirv) {
            return util::Error::text("the message carries no SPIR-V");
        }
        KTRY(register_terrain_pipeline(name, *spirv, kDensityVariantBindings));
    }
    mesh_jobs_.density_variants[key] = name;
    return {};
}

// Creates the object net on first use. The terrain net must come first, as the object net is built
// on its shared part.
util::Result<void> VulkanContext::ensure_object_net(const MeshVariantStore* keep) {
    if (mesh_jobs_.object_net) {
        return {};
    }
    KTRY(prepare_surface_net(true, keep));
    if (!mesh_jobs_.surface_net) {
        return util::Error::text("surface net missing");
    }
    // Passing the terrain net's shared state lets pipelines registered against that layout serve
    // slots of both nets.
    auto net = SurfaceNet::create(gpu_.device, *descriptor_allocator_, kObjectNetChunkSize,
                                  kObjectNetSlots, mesh_jobs_.surface_net->shared());
    if (!net.ok()) {
        return named("Failed to init object SurfaceNet", net.error());
    }
    mesh_jobs_.object_net = std::move(net).value();
    return {};
}

// The offset counts 32-bit words, so word 3 starts at byte 12. Without a surface net the bytes are
// dropped and the call still succeeds.
util::Result<void> VulkanContext::upload_object_params(std::span<const std::uint8_t> bytes,
                                                       std::uint32_t word_offset) {
    if (!mesh_jobs_.surface_net) {
        return {};
    }
    return mesh_jobs_.surface_net->shared().param_buffer->write(std::uint64_t{word_offset} * 4,
                                                                bytes.data(), bytes.size());
}

// Copies the named chunks' samples and table entries from the store into the shared edit buffer.
// Does nothing before the net exists; prepare_surface_net uploads the full list when asked to.
void VulkanContext::upload_terrain_edits(std::span<const std::uint32_t> indices) {
    if (!mesh_jobs_.surface_net) {
        return;
    }
    const TerrainEdits& edits = TerrainEdits::instance();
    Buffer& buffer = *mesh_jobs_.surface_net->shared().edit_buffer;
    for (const std::uint32_t index : indices) {
        // The edit buffer holds kEditChunkLimit grids and kEditTableEntries entries; the store
        // never hands out more, and anything beyond them is skipped rather than written past.
        if (index >= kEditChunkLimit) {
            continue;
        }
        const std::optional<EditChunkSamples> chunk = edits.chunk_samples(index);
        // The copy length comes from the sample vector, so a grid of another size would spill into
        // its neighbour or leave part of the old one in place.
        if (!chunk || chunk->table_slot >= kEditTableEntries ||
            chunk->samples.size() != kEditChunkSamples) {
            continue;
        }
        (void)buffer.write(edit_samples_offset(index), chunk->samples.data(),
                           chunk->samples.size() * sizeof(float));
        (void)buffer.write(edit_table_offset(chunk->table_slot), chunk->entry.data(),
                           chunk->entry.size());
    }
}

// Only queues the job; it starts when dispatch_surfacenet next runs from a pump. Priority is
// marked per object id, not on this one job.
void VulkanContext::queue_surface_net_job(std::uint64_t object_id, std::uint64_t variant_key,
                                          std::vector<std::uint8_t> params, bool priority) {
    if (priority) {
        mesh_jobs_.queue.mark_priority(object_id);
    }
    mesh_jobs_.queue.push({object_id, variant_key, std::move(params)});
}

// Reaches queued jobs only. A job already in flight runs to its end and its mesh still appears in
// the results.
void VulkanContext::cancel_mesh_jobs(std::span<const std::uint64_t> object_ids) {
    mesh_jobs_.queue.cancel(object_ids);
}

void VulkanContext::set_mesh_focus(std::array<float, 3> focus) {
    mesh_jobs_.queue.set_focus(focus);
}

// Fills the free places up to max_mesh_jobs and stops early when the queue offers no job for a
// free slot.
void VulkanContext::dispatch_surfacenet() {
    const std::uint32_t limit = max_mesh_jobs();
    while (mesh_jobs_.in_flight.size() < limit) {
        // Rebuilt on each turn, because the previous turn may have put a job on another slot.
        std::vector<std::uint64_t> busy;
        for (const InFlightMeshJob& job : mesh_jobs_.in_flight) {
            busy.push_back(job.slot);
        }
        std::optional<MeshJobQueue::Pick> pick =
            mesh_jobs_.queue.take(busy, mesh_jobs_.object_net.has_value());
        if (!pick) {
            return;
        }
        // A job that cannot start is logged and not queued again, and the loop goes on with the
        // next pick.
        if (auto done = dispatch_hermite(pick->job.object_id, pick->job.variant_key,
                                         std::move(pick->job.params), pick->slot);
            !done.ok()) {
            KLOG_ERROR(kTarget, "dispatch_surfacenet failed: {}", done.error());
        }
    }
}

// Checks the job, then records three dependent passes on one slot: density, hermite, contour. All
// checks come before the command buffer is begun, so a rejected job leaves the slot's buffers
// alone.
util::Result<void> VulkanContext::dispatch_hermite(std::uint64_t object_id,
                                                   std::uint64_t variant_key,
                                                   std::vector<std::uint8_t> params,
                                                   std::uint64_t slot_number) {
    if (!ensure_density_fill_pipeline().ok()) {
        return util::Error::vk(VK_ERROR_INITIALIZATION_FAILED);
    }
    // Turns the shared number into a net and an index: kObjectNetSlotBase + 2 is slot 2 of the
    // object net, and a number below the base indexes the terrain net directly.
    const bool object = slot_number >= kObjectNetSlotBase;
    const std::optional<SurfaceNet>& net = object ? mesh_jobs_.object_net : mesh_jobs_.surface_net;
    const std::size_t slot = object ? slot_number - kObjectNetSlotBase : slot_number;
    if (!net || slot >= net->slots().size()) {
        return util::Error::text("no such surface-net slot");
    }
    // Tested before the grid size is taken from the block.
    if (params.size() < 16) {
        return util::Error::text("parameter block shorter than 16 bytes");
    }
    const std::uint32_t n = job_samples_per_axis(params);
    // The slot's buffers are sized for this maximum, so a larger grid would not fit them.
    if (n > net->max_samples_per_axis()) {
        return util::Error::text(
            fmt::format("a grid of {} samples per axis does not fit the slot's {}", n,
                        net->max_samples_per_axis()));
    }
    const auto hermite_name = mesh_jobs_.hermite_variants.find(variant_key);
    if (hermite_name == mesh_jobs_.hermite_variants.end()) {
        return util::Error::text(kHermiteMissing);
    }
    // A missing density entry is no error, unlike a missing hermite one: the lookup below then
    // takes the default density fill.
    const auto density_name = mesh_jobs_.density_variants.find(variant_key);
    const auto hermite = pipelines_.find(hermite_name->second);
    const auto density = pipelines_.find(density_name == mesh_jobs_.density_variants.end()
                                             ? std::string(kDensityFillPipeline)
                                             : density_name->second);
    const auto contour = pipelines_.find(kSurfaceNetContourPipeline);
    if (hermite == pipelines_.end() || density == pipelines_.end() || contour == pipelines_.end()) {
        return util::Error::text(kHermiteMissing);
    }
    const SurfaceNetSlot& s = net->slots()[slot];
    const bool uniform = net->shared().limits.params == TerrainParamPath::UniformBuffer;
    // On the uniform path the block is staged once for the slot, ahead of recording; on the other
    // path each pass pushes it.
    if (uniform) {
        KTRY(net->stage_params(slot, params));
    }

    KTRY_ASSIGN(SubmittedCompute submission, SubmittedCompute::begin(*compute_command_pool_));
    const CommandRecorder rec = submission.recorder();

    const std::uint32_t fill = groups_of(n, kDensityFillGroup);
    // n samples span n - 1 cells, so 33 samples give 32 cells. The test for 0 keeps the unsigned
    // subtraction from wrapping to 4,294,967,295.
    const std::uint32_t cells = groups_of(n == 0 ? 0 : n - 1, kSurfaceNetGroup);
    const std::uint32_t contour_groups = groups_of(n, kSurfaceNetGroup);
    // Vulkan wants push constant sizes in multiples of 4, so the capped size is rounded down: an
    // 18-byte block pushes 16 bytes, provided the cap is not lower.
    const auto push_bytes = static_cast<std::uint32_t>(
        std::min<std::size_t>(params.size(), kSurfaceNetPushBytes) & ~std::size_t{3});

    // Slots are reused, so the counters and the id map still hold the last job's values and must
    // be reset before the shaders run.
    rec.fill_buffer(s.vertex_counter->handle(), 0, 4, 0);
    rec.fill_buffer(s.index_counter->handle(), 0, 4, 0);
    rec.fill_buffer(s.id_map->handle(), 0, VK_WHOLE_SIZE, kSurfaceNetNoVertex);
    const auto pass = [&](const Pipeline& pipeline, std::uint32_t groups) {
        rec.bind_compute(pipeline.pipeline(), pipeline.layout(), s.set);
        if (!uniform && push_bytes > 0) {
            rec.push_compute_constants(pipeline.layout(), push_bytes, params.data());
        }
        rec.dispatch(groups, groups, groups);
    };
    constexpr VkPipelineStageFlags kCompute = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    // Makes the fills visible to the shaders; without it the first pass could run against the old
    // contents.
    rec.memory_barrier(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, kCompute,
                       VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
    pass(density->second, fill);
    // The hermite pass reads what the density pass wrote, so those writes must be finished and
    // visible first.
    rec.memory_barrier(kCompute, VK_ACCESS_SHADER_WRITE_BIT, kCompute, VK_ACCESS_SHADER_READ_BIT);
    pass(hermite->second, cells);
    // Write access is included here because the contour pass also writes to storage, not just
    // reads.
    rec.memory_barrier(kCompute, VK_ACCESS_SHADER_WRITE_BIT, kCompute,
                       VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
    pass(contour->second, contour_groups);
    // The host reads the slot once the fence has signalled.
    rec.memory_barrier(kCompute, VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                       VK_ACCESS_HOST_READ_BIT);
    KTRY(submission.submit(gpu_.compute));
    // Recorded only after a successful submission, so a failed one is not polled and its slot
    // stays free. The shared slot number is kept, as the busy list and probe_body compare against
    // it.
    mesh_jobs_.in_flight.push_back({std::move(submission), object_id, slot_number});
    return {};
}

// Collects finished jobs first and dispatches last. The order matters: a job leaves in_flight
// before its mesh is read, so dispatching any earlier could hand its slot to a new job that
// overwrites the data.
void VulkanContext::poll_mesh_jobs(MeshJobResults& results) {
    const std::uint32_t limit = max_mesh_jobs();
    std::vector<std::size_t> finished;
    for (std::size_t i = 0; i < mesh_jobs_.in_flight.size() && finished.size() < limit; ++i) {
        if (mesh_jobs_.in_flight[i].submission.finished()) {
            finished.push_back(i);
        }
    }
    // Walks the indices from the back so that erasing does not shift those still to come: for 1
    // and 3, erasing 1 first would move job 3 to index 2.
    for (auto at = finished.rbegin(); at != finished.rend(); ++at) {
        InFlightMeshJob job = std::move(mesh_jobs_.in_flight[*at]);
        mesh_jobs_.in_flight.erase(mesh_jobs_.in_flight.begin() + static_cast<std::ptrdiff_t>(*at));
        const bool object = job.slot >= kObjectNetSlotBase;
        const std::optional<SurfaceNet>& net =
            object ? mesh_jobs_.object_net : mesh_jobs_.surface_net;
        const std::size_t slot = object ? job.slot - kObjectNetSlotBase : job.slot;
        if (!net || slot >= net->slots().size()) {
            continue;
        }
        auto mesh = net->read_back_mesh(slot);
        if (!mesh.ok()) {
            continue;
        }
        // Without a mesh the object is still reported, with zero counts and a false flag, so the
        // caller learns that the job is done.
        if (*mesh) {
            const MeshReadback& m = **mesh;
            results.meshes.push_back({m.vertex_buffer, m.index_buffer, job.object_id,
                                      static_cast<std::int32_t>(m.vertex_count),
                                      static_cast<std::int32_t>(m.index_count), true});
        } else {
            const SurfaceNetSlot& s = net->slots()[slot];
            results.meshes.push_back({s.vertices, s.indices, job.object_id, 0, 0, false});
        }
    }
    dispatch_surfacenet();
    // Polling before dispatching lets probes that have just finished take waiting requests in the
    // same round.
    poll_height_probes(results);
    dispatch_height_probe();
}

// Queues the request and tries the idle probes first; new probes are created only while requests
// are still waiting. If creation fails, the request stays queued for a later dispatch.
util::Result<void> VulkanContext::ensure_height_probes(HeightProbeRequest request) {
    mesh_jobs_.probe_requests.push_back(request);
    dispatch_height_probe();
    const std::size_t waiting = mesh_jobs_.probe_requests.size();
    if (waiting == 0) {
        return {};
    }
    const std::size_t create =
        height_probes_to_create(waiting, mesh_jobs_.probes.size(), mesh_jobs_.idle_probes.size(),
                                mesh_jobs_.probes_in_flight.size());
    for (std::size_t i = 0; i < create; ++i) {
        KTRY_ASSIGN(HeightProbe probe, HeightProbe::create(gpu_.device, *descriptor_allocator_));
        // The pipeline needs a probe's descriptor layout, so it is made inside the loop after the
        // first probe; later probes find it registered.
        if (!has_pipeline(kHeightProbePipeline)) {
            KTRY(register_compute_pipeline(
                kHeightProbePipeline,
                std::vector<std::uint8_t>(
                    embedded::terrain_shaders::height_probe_comp.bytes().begin(),
                    embedded::terrain_shaders::height_probe_comp.bytes().end()),
                {probe.layout()}, {{0}},
                {{VK_SHADER_STAGE_COMPUTE_BIT, 0, kHeightProbePushBytes}}));
        }
        // The size before the append is the new probe's index: with 2 probes present, the new one
        // is number 2.
        mesh_jobs_.idle_probes.push_back(mesh_jobs_.probes.size());
        mesh_jobs_.probes.push_back(std::make_shared<HeightProbe>(std::move(probe)));
    }
    dispatch_height_probe();
    return {};
}

// Pairs idle probes with requests, oldest request first. On failure both go back to the ends they
// came from and the loop stops, so the order is kept and the same request is tried first next
// time.
void VulkanContext::dispatch_height_probe() {
    while (!mesh_jobs_.idle_probes.empty() && !mesh_jobs_.probe_requests.empty()) {
        const std::size_t index = mesh_jobs_.idle_probes.back();
        mesh_jobs_.idle_probes.pop_back();
        const HeightProbeRequest request = mesh_jobs_.probe_requests.front();
        mesh_jobs_.probe_requests.pop_front();
        auto started = start_height_probe(index, request);
        if (!started.ok()) {
            KLOG_ERROR(kTarget, "dispatch_height_probe failed: {}", started.error());
            mesh_jobs_.idle_probes.push_back(index);
            mesh_jobs_.probe_requests.push_front(request);
            return;
        }
    }
}

util::Result<void> VulkanContext::start_height_probe(std::size_t index,
                                                     const HeightProbeRequest& request) {
    const auto pipeline = pipelines_.find(kHeightProbePipeline);
    if (pipeline == pipelines_.end()) {
        return util::Error::text("height_probe pipeline missing");
    }
    const HeightProbe& probe = *mesh_jobs_.probes.at(index);
    KTRY_ASSIGN(SubmittedCompute submission, SubmittedCompute::begin(*compute_command_pool_));
    const CommandRecorder rec = submission.recorder();
    rec.bind_compute(pipeline->second.pipeline(), pipeline->second.layout(), probe.set());
    ProbePushConstants push{};
    // The byte count is that of the push block's field, so the request's config must be at least
    // as large.
    std::memcpy(push.config.data(), request.config.data(), sizeof(push.config));
    push.seed = request.seed;
    rec.push_compute_constants(pipeline->second.layout(), kHeightProbePushBytes, &push);
    rec.dispatch(kHeightProbeGroups[0], kHeightProbeGroups[1], kHeightProbeGroups[2]);
    rec.memory_barrier(VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
                       VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_READ_BIT);
    KTRY(submission.submit(gpu_.compute));
    // The index travels with the submission and is on no idle list meanwhile, which keeps a second
    // request off this probe's buffers.
    mesh_jobs_.probes_in_flight.push_back({std::move(submission), request.request_id, index});
    return {};
}

// Like poll_mesh_jobs, gathers indices first and erases from the back, but without a cap per call.
void VulkanContext::poll_height_probes(MeshJobResults& results) {
    std::vector<std::size_t> finished;
    for (std::size_t i = 0; i < mesh_jobs_.probes_in_flight.size(); ++i) {
        if (mesh_jobs_.probes_in_flight[i].submission.finished()) {
            finished.push_back(i);
        }
    }
    for (auto at = finished.rbegin(); at != finished.rend(); ++at) {
        InFlightHeightProbe entry = std::move(mesh_jobs_.probes_in_flight[*at]);
        mesh_jobs_.probes_in_flight.erase(mesh_jobs_.probes_in_flight.begin() +
                                          static_cast<std::ptrdiff_t>(*at));
        // Marked idle before its heights are read, which works because nothing is dispatched
        // inside this loop.
        mesh_jobs_.idle_probes.push_back(entry.probe_index);
        if (entry.probe_index >= mesh_jobs_.probes.size()) {
            continue;
        }
        auto heights = mesh_jobs_.probes[entry.probe_index]->read_heights();
        if (heights.ok()) {
            results.probes.push_back(
                {std::make_shared<const std::vector<float>>(std::move(heights).value()),
                 entry.request_id});
        }
    }
}

}  // namespace core::vulkan
