// Surface-net chunks meshed per second the way the render thread runs them (the job messages
// through the render message handler, then pump_mesh_jobs until every mesh is read back; no
// frames are drawn), beside a thin baseline: the same three pipelines on one slot of a net of
// its own, one chunk per submission waited for, with no queue and no read-back. Needs an X display
// (run under xvfb-run) and a Vulkan driver.
//
// Each benchmark meshes kChunks chunks of 19 samples per axis (16 cells, margin 1) per
// iteration; chunks_per_second is the rate. "sphere" uses the test density variant, "terrain"
// the embedded density_fill over the procedural terrain (45 noise lookups per sample).

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "embedded/test_shaders.h"
#include "embedded/test_shaders_uniform.h"
#include "engine/engine_message.h"
#include "engine/engine_shared.h"
#include "engine/message_hub.h"
#include "engine/render_message_handler.h"
#include "support/terrain_pass.h"
#include "support/terrain_programs.h"
#include "support/x11_window.h"
#include "util/channel.h"
#include "vulkan/command_pool.h"
#include "vulkan/command_recorder.h"
#include "vulkan/one_time_commands.h"
#include "vulkan/vulkan_context.h"

namespace {

namespace msg = core::engine::msg;
using core::engine::EngineMessage;

// It is both the number of dispatches in a batch and the number of meshes the drain loop waits
// for, so one constant must serve both.
constexpr int kChunks = 32;
// The hermite program is registered under both keys, but a density variant only under this one;
// terrain jobs carry a key that has no density registered.
constexpr std::uint64_t kSphereKey = 1;
constexpr std::uint64_t kTerrainKey = 2;

// Packs the parameters of chunk n as raw bytes, the form that both the dispatch message and the
// push constants take. Chunks sit side by side along x, 16 units apart: n = 3 gives an offset of
// 48.
std::vector<std::uint8_t> chunk_params(bool terrain, int n) {
    core::vulkan::ChunkParams p;
    p.config = terrain ? std::array<float, 4>{46656, 1, 1, 19} : std::array<float, 4>{1, 1, 1, 19};
    p.offset = {16.0f * float(n), 0, 0, 0};
    std::vector<std::uint8_t> bytes(sizeof(p));
    // The struct is copied byte for byte, so its layout is what the shaders read.
    std::memcpy(bytes.data(), &p, sizeof(p));
    return bytes;
}

// Copies the bytes into a shared buffer, so a message can outlive the span it was made from.
core::util::SharedBytes blob(std::span<const std::uint8_t> bytes) {
    return std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
}

// Holds what a render thread would hold, in an order that matters: members are destroyed in
// reverse, so the context goes before the store, hub, shared state and window declared above it. A
// non-empty error() means that context_ may be null and ctx() must not be called.
class MeshingContext {
  public:
    // Failures are kept in error_ instead of thrown, so a benchmark can report itself as skipped
    // on a machine with no display or driver.
    MeshingContext() : window_(64, 64), shared_(core::engine::make_engine_shared()) {
        if (!window_.ok()) {
            error_ = "no X display";
            return;
        }
        const core::vulkan::ViewRect rect{0, 0, 64, 64};
        auto created = core::vulkan::VulkanContext::create(
            window_, rect, rect, VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR,
            core::vulkan::current_renderer_settings(), core::vulkan::process_preview_registry());
        if (!created.ok()) {
            error_ = "no Vulkan context: " + created.error().name();
            return;
        }
        context_ = std::move(created).value();
        // The path must be known before the programs are picked, since they differ by how they
        // receive their parameters.
        path_ = korvel_test::terrain_param_path(*context_->device());
        const auto programs = korvel_test::terrain_programs(path_);
        apply(msg::RegisterHermiteVariant{blob(programs.hermite), kSphereKey});
        apply(msg::RegisterDensityVariant{blob(programs.sphere_density), kSphereKey});
        apply(msg::RegisterHermiteVariant{blob(programs.hermite), kTerrainKey});
    }
    ~MeshingContext() {
        // The context is null when construction stopped early. Otherwise the device must finish
        // its work before the members are torn down.
        if (context_) {
            (void)context_->wait_idle();
        }
    }

    const std::string& error() const { return error_; }
    core::vulkan::VulkanContext& ctx() { return *context_; }
    core::vulkan::TerrainParamPath path() const { return path_; }

    // Runs the handler at once on the calling thread, so when it returns the message has been
    // handled, though its GPU work may still be pending.
    void apply(EngineMessage message) {
        core::engine::handle_render_message(message, hub_, context_, *shared_, &keep_);
    }

  private:
    korvel_test::X11Window window_;
    core::engine::SharedEngineState shared_;
    core::engine::MessageHub hub_;
    core::vulkan::MeshVariantStore keep_;
    core::engine::ContextSlot context_;
    core::vulkan::TerrainParamPath path_{};
    std::string error_;
};

// Times the whole job path, from handling the batch to having every mesh back on the CPU. Context
// creation and variant registration stay outside the timed loop.
void BM_SurfaceNetJobs(benchmark::State& state) {
    const bool terrain = state.range(0) != 0;
    MeshingContext meshing;
    if (!meshing.error().empty()) {
        state.SkipWithError(meshing.error().c_str());
        return;
    }
    std::int64_t meshed = 0;
    for (auto _ : state) {
        // The 32 dispatches travel as one message, so the handler sees them together and not
        // between pumps.
        msg::Batch batch;
        for (int n = 0; n < kChunks; ++n) {
            batch.messages.emplace_back(
                msg::DispatchSurfaceNet{chunk_params(terrain, n), std::uint64_t(n),
                                        terrain ? kTerrainKey : kSphereKey, false});
        }
        meshing.apply(std::move(batch));
        int arrived = 0;
        // A pump returns the meshes that are ready by then, perhaps none, so the counts are summed
        // until the batch is complete. The loop spins without sleeping, which keeps wake-up delays
        // out of the figure.
        while (arrived < kChunks) {
            arrived += int(meshing.ctx().pump_mesh_jobs().meshes.size());
        }
        meshed += arrived;
    }
    state.counters["chunks_per_second"] =
        benchmark::Counter(double(meshed), benchmark::Counter::kIsRate);
}
// Wall time is used because the work is done on the GPU, and CPU time would not measure it.
// Argument 0 is the sphere, 1 the terrain.
BENCHMARK(BM_SurfaceNetJobs)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"terrain"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_ThinSurfaceNetPasses(benchmark::State& state) {
    const bool terrain = state.range(0) != 0;
    MeshingContext meshing;
    if (!meshing.error().empty()) {
        state.SkipWithError(meshing.error().c_str());
        return;
    }
    core::vulkan::VulkanContext& ctx = meshing.ctx();
    // The context's own pipelines (one job made them), on a slot of a net of the bench's.
    meshing.apply(msg::DispatchSurfaceNet{chunk_params(terrain, 0), 0, kSphereKey, false});
    // Waiting for the warm-up mesh also keeps the cost of first use out of the timed loop.
    while (ctx.pump_mesh_jobs().meshes.empty()) {
    }
    auto pool = core::vulkan::CommandPool::create(ctx.device(), ctx.gpu().compute.family_index);
    auto sets = core::vulkan::DescriptorPoolAllocator::create(ctx.device());
    auto shared = core::vulkan::SurfaceNetShared::create(ctx.device());
    if (!pool.ok() || !sets.ok() || !shared.ok()) {
        state.SkipWithError("no pool or shared resources");
        return;
    }
    // 16 cells with a margin of 1 on both sides make 18 cells, hence the 19 samples per axis set
    // in chunk_params.
    auto net = core::vulkan::SurfaceNet::create(ctx.device(), *sets, 16, 1, *shared);
    if (!net.ok()) {
        state.SkipWithError("no surface net");
        return;
    }
    const auto& density = ctx.pipelines().at(terrain ? "density_fill" : "density_fill_1");
    const auto& hermite = ctx.pipelines().at("surfacenet_hermite_1");
    const auto& contour = ctx.pipelines().at("surfacenet_contour");
    const core::vulkan::SurfaceNetSlot& slot = net->slots()[0];
    const bool uniform = meshing.path() == core::vulkan::TerrainParamPath::UniformBuffer;
    const core::vulkan::DeviceFunctions& fns = ctx.device()->fns();
    std::int64_t meshed = 0;
    for (auto _ : state) {
        for (int n = 0; n < kChunks; ++n) {
            // Slot 0 can be overwritten for every chunk because the previous submission has
            // already been waited for.
            const auto params = chunk_params(terrain, n);
            (void)net->stage_params(0, params);
            const auto ran = core::vulkan::run_single_time_commands(
                *pool, ctx.gpu().compute, [&](const core::vulkan::CommandRecorder& r) {
                    const VkCommandBuffer cmd = r.handle();
                    // The counters and the id map still hold the last chunk's results, so they are
                    // reset before the passes run. These fills are transfer writes, which is why
                    // the first barrier below waits on the transfer stage.
                    fns.vkCmdFillBuffer(cmd, slot.vertex_counter->handle(), 0, 4, 0);
                    fns.vkCmdFillBuffer(cmd, slot.index_counter->handle(), 0, 4, 0);
                    fns.vkCmdFillBuffer(cmd, slot.id_map->handle(), 0, VK_WHOLE_SIZE,
                                        core::vulkan::kSurfaceNetNoVertex);
                    // Records one dispatch behind a barrier that makes the writes of the given
                    // earlier stage visible to it. Without the barrier a pass could read buffers
                    // that are still being written.
                    const auto pass = [&](const core::vulkan::Pipeline& p, std::uint32_t groups,
                                          VkPipelineStageFlags from, VkAccessFlags access) {
                        const VkMemoryBarrier b{
                            VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, access,
                            VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT};
                        fns.vkCmdPipelineBarrier(cmd, from, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0,
                                                 1, &b, 0, nullptr, 0, nullptr);
                        fns.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, p.pipeline());
                        fns.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, p.layout(),
                                                    0, 1, &slot.set, 0, nullptr);
                        // On the uniform path the shaders get the same bytes through stage_params
                        // above.
                        if (!uniform) {
                            fns.vkCmdPushConstants(cmd, p.layout(), VK_SHADER_STAGE_COMPUTE_BIT, 0,
                                                   std::uint32_t(params.size()), params.data());
                        }
                        fns.vkCmdDispatch(cmd, groups, groups, groups);
                    };
                    // The group count applies per axis: 5 gives 125 workgroups here, and 3 gives
                    // 27 in the two passes below. Those wait on shader writes, since a compute
                    // pass precedes them.
                    pass(density, 5, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
                    pass(hermite, 3, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                         VK_ACCESS_SHADER_WRITE_BIT);
                    pass(contour, 3, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                         VK_ACCESS_SHADER_WRITE_BIT);
                });
            if (!ran.ok()) {
                state.SkipWithError("submission failed");
                return;
            }
        }
        // Added once per iteration, after all the chunks have succeeded; a failed submission
        // leaves the benchmark before this point.
        meshed += kChunks;
    }
    state.counters["chunks_per_second"] =
        benchmark::Counter(double(meshed), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ThinSurfaceNetPasses)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"terrain"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
