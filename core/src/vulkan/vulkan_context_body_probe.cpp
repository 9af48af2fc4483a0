// Body probes: a compute shader evaluated over a point list in batches on the object net's
// last slot, every batch waited for, all results written to one file.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

#include "util/log.h"
#include "vulkan/body_probe.h"
#include "vulkan/vulkan_context.h"

namespace core::vulkan {
namespace {

// Feeds xyz points through the buffers and descriptor set of a borrowed mesh slot: points go into
// its sample buffer, results come back out of its vertex buffer. Batches run strictly one after
// another and reuse the same buffer range, so each must be read back before the next is written.
// The path is opened only after the last batch has been read, so a Vulkan error part way leaves an
// existing file as it was.
constexpr const char* kTarget = "core::vulkan::mesh_jobs";
constexpr std::uint32_t kProbeGroup = 64;
constexpr std::array<std::uint32_t, 3> kBodyProbeBindings{0, 5, 7};

// The object net's slots hold 115,148 points at 64 values and 177,147 at one.
static_assert(body_probe_batch_capacity(surface_net_slot_sizes(kObjectNetChunkSize).vertex_bytes,
                                        surface_net_slot_sizes(kObjectNetChunkSize).sample_bytes,
                                        64) == 115'148);
static_assert(body_probe_batch_capacity(surface_net_slot_sizes(kObjectNetChunkSize).vertex_bytes,
                                        surface_net_slot_sizes(kObjectNetChunkSize).sample_bytes,
                                        1) == 177'147);

}  // namespace

// The SPIR-V is needed only until the pipeline exists; later calls run the registered pipeline and
// ignore what they are given. Null points count as an empty list, which still writes a file.
util::Result<void> VulkanContext::probe_body(const util::SharedBytes& spirv,
                                             const util::SharedFloats& points,
                                             const std::filesystem::path& path, std::uint32_t flags,
                                             const MeshVariantStore* keep) {
    KTRY(ensure_object_net(keep));
    if (!mesh_jobs_.object_net) {
        return util::Error::text("object net missing");
    }
    if (mesh_jobs_.object_net->slots().empty()) {
        return util::Error::text("no slot");
    }
    // Jobs in flight carry numbers counted from kObjectNetSlotBase for object slots, so the last
    // slot's index is converted to that form before comparing.
    const std::uint64_t slot_number =
        kObjectNetSlotBase + mesh_jobs_.object_net->slots().size() - 1;
    // A job in flight on the slot would read back what the probe writes.
    for (const InFlightMeshJob& job : mesh_jobs_.in_flight) {
        if (job.slot == slot_number) {
            return util::Error::text("the object net's last slot is busy with a mesh job");
        }
    }
    const SurfaceNetSlot& slot = mesh_jobs_.object_net->slots().back();
    const std::uint32_t per_point = (flags & kBodyProbeOneValue) != 0 ? 1 : 64;
    // Both buffer sizes matter: a batch must fit its points in the samples and its results in the
    // vertices.
    const std::uint64_t capacity =
        body_probe_batch_capacity(slot.vertices->size(), slot.samples->size(), per_point);
    if (!has_pipeline(kBodyProbePipeline)) {
        if (!spirv) {
            return util::Error::text("the message carries no SPIR-V");
        }
        // The 16-byte push range matches the four 32-bit words pushed for each batch.
        KTRY(register_compute_pipeline(kBodyProbePipeline, *spirv,
                                       {mesh_jobs_.object_net->shared().layout},
                                       {{kBodyProbeBindings.begin(), kBodyProbeBindings.end()}},
                                       {{VK_SHADER_STAGE_COMPUTE_BIT, 0, 16}}));
    }
    const Pipeline& pipeline = pipelines_.at(kBodyProbePipeline);
    const std::vector<float> no_points;
    const std::vector<float>& floats = points ? *points : no_points;
    // Three floats make a point and a remainder is dropped: 7 floats give 2 points.
    const std::uint64_t count = floats.size() / 3;
    std::vector<std::uint32_t> results;
    results.reserve(count * per_point);
    for (std::uint64_t done = 0; done < count;) {
        // With a capacity of 115,148, and kBodyProbeMaxBatch no smaller, 200,000 points run as
        // 115,148 and then 84,852.
        const std::uint64_t batch = std::min({capacity, count - done, kBodyProbeMaxBatch});
        KTRY(slot.samples->write(0, floats.data() + 3 * done, batch * 12));
        KTRY_ASSIGN(SubmittedCompute submission, SubmittedCompute::begin(*compute_command_pool_));
        const CommandRecorder rec = submission.recorder();
        rec.bind_compute(pipeline.pipeline(), pipeline.layout(), slot.set);
        const std::array<std::uint32_t, 4> push{static_cast<std::uint32_t>(batch), flags, per_point,
                                                0};
        rec.push_compute_constants(pipeline.layout(), 16, push.data());
        // Rounds up so that a partly filled group still runs: 65 points take 2 groups. The shader
        // gets the exact count in the first push word.
        rec.dispatch(static_cast<std::uint32_t>((batch + kProbeGroup - 1) / kProbeGroup), 1, 1);
        // The fence alone does not make shader writes visible to the host; this barrier does.
        rec.memory_barrier(VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
                           VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_READ_BIT);
        KTRY(submission.submit(gpu_.compute));
        KTRY(submission.wait(*compute_command_pool_));
        const std::size_t at = results.size();
        results.resize(at + batch * per_point);
        KTRY(slot.vertices->read(0, results.data() + at, batch * per_point * 4));
        done += batch;
    }
    // Two 32-bit header words, then the results: 2 points at 64 values give 8 + 512 = 520 bytes.
    std::vector<std::uint8_t> file(8 + results.size() * 4);
    const std::array<std::uint32_t, 2> header{static_cast<std::uint32_t>(count), per_point};
    std::memcpy(file.data(), header.data(), 8);
    if (!results.empty()) {
        std::memcpy(file.data() + 8, results.data(), results.size() * 4);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    // Closing flushes the stream, so a late write error shows in the check below.
    out.close();
    if (!out) {
        return util::Error::text(fmt::format("could not write {}", path.string()));
    }
    KLOG_INFO(kTarget, "BodyProbe: {} points -> {}", count, path.string());
    return {};
}

}  // namespace core::vulkan
