#include "support/context_fixture.h"
#include "support/embedded_bytes.h"
#include "support/log_capture.h"

#include "embedded/test_shaders.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "vulkan/pipeline_build_thread.h"
#include "vulkan/pipeline_cache.h"
#include "vulkan/records/vertex_layouts.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace {

namespace fs = std::filesystem;
using core::util::EmbeddedBlob;
using core::vulkan::ComputePipelineSource;
using core::vulkan::Device;
using core::vulkan::DeviceFunctions;
using core::vulkan::PipelineDesc;
using core::vulkan::RenderObjectDesc;
using core::vulkan::SharedSpirv;
using core::vulkan::VulkanContext;
using korvel_test::TargetLogCapture;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kTarget = "core::vulkan::vulkan_context";

using korvel_test::blob;

// Three vertex shaders that differ only in their bytes, and three compute shaders likewise.
const Bytes& vert_a() {
    // Loaded on first use and kept for the rest of the run, so the returned reference stays valid.
    // The accessors below work the same way.
    static const Bytes bytes = blob(embedded::test_shaders::ctxpipe_a_vert);
    return bytes;
}
const Bytes& vert_b() {
    static const Bytes bytes = blob(embedded::test_shaders::ctxpipe_b_vert);
    return bytes;
}
const Bytes& vert_c() {
    static const Bytes bytes = blob(embedded::test_shaders::ctxpipe_c_vert);
    return bytes;
}
const Bytes& comp_one() {
    static const Bytes bytes = blob(embedded::test_shaders::ctxpipe_one_comp);
    return bytes;
}
const Bytes& comp_two() {
    static const Bytes bytes = blob(embedded::test_shaders::ctxpipe_two_comp);
    return bytes;
}
const Bytes& comp_four() {
    static const Bytes bytes = blob(embedded::test_shaders::ctxpipe_four_comp);
    return bytes;
}

// Copies the bytes into a new vector, so two calls with the same shader give different pointers. A
// reload that finds its pipelines through such a copy must have compared contents, not addresses.
SharedSpirv shared(const Bytes& bytes) {
    return std::make_shared<const Bytes>(bytes);
}

PipelineDesc graphics(const std::string& name, const Bytes& vertex,
                      VkCullModeFlags cull = VK_CULL_MODE_NONE) {
    PipelineDesc desc =
        PipelineDesc::create(name)
            .with_shaders(vertex, blob(embedded::test_shaders::ctxpipe_frag))
            .with_vertex_input(core::vulkan::VertexPos::binding_description(0),
                               core::vulkan::VertexPos::attribute_descriptions(0, 0));
    desc.cull_mode = cull;
    return desc;
}

// The same with set 1 holding an object's uniform block, so that its objects get sets.
PipelineDesc graphics_with_object_set(const std::string& name, const Bytes& vertex) {
    const VkDescriptorSetLayoutBinding block{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
                                             VK_SHADER_STAGE_VERTEX_BIT, nullptr};
    // Set 0 is given without bindings so that the block lands in set 1.
    return graphics(name, vertex).with_set_layout(0, {}).with_set_layout(1, {block});
}

// The 36 zero bytes make three vertices of 12 bytes each. The pipeline is given by name, so an
// object can be described while its pipeline is still being built.
RenderObjectDesc object(std::uint64_t id, const std::string& pipeline, bool casts_shadow = false) {
    RenderObjectDesc desc;
    desc.id = id;
    desc.pipeline = pipeline;
    desc.vertices = std::make_shared<const Bytes>(36, std::uint8_t{0});
    desc.vertex_count = 3;
    desc.instance_count = 1;
    desc.casts_shadow = casts_shadow;
    return desc;
}

// What the stand-in driver does with graphics pipelines: everything else goes to the real one.
struct DriverState {
    PFN_vkCreateGraphicsPipelines real_create = nullptr;
    // Atomic because build threads read it while the test thread writes it. While it is false, the
    // hold and the refusals below have no effect.
    std::atomic<bool> active{false};
    // Refused as out of host memory: builds on "pipeline-build" threads, or every build.
    std::atomic<bool> starve_build_threads{false};
    std::atomic<bool> starve_all{false};
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;  // guarded by mutex
};

// One instance for the process, because a Vulkan entry point is a plain function pointer and has
// no room for state of its own.
DriverState& driver_state() {
    static DriverState state;
    return state;
}

// Tells a background build from one on the calling thread by the name of the current thread. Linux
// limits thread names to 16 bytes including the terminator, hence the buffer size.
bool on_build_thread() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::string(name) == core::vulkan::PipelineBuildThread::kThreadName;
}

// Works in a fixed order: pass the call on if inactive, wait while builds are held, then decide on
// a refusal. The starve flags are read after the wait, so a held build goes by their values at the
// time it is let go.
VKAPI_ATTR VkResult VKAPI_CALL stand_in_create_graphics(VkDevice device, VkPipelineCache cache,
                                                        std::uint32_t count,
                                                        const VkGraphicsPipelineCreateInfo* infos,
                                                        const VkAllocationCallbacks* allocator,
                                                        VkPipeline* pipelines) {
    DriverState& state = driver_state();
    if (!state.active) {
        return state.real_create(device, cache, count, infos, allocator, pipelines);
    }
    {
        // The lock ends with this block, so the real driver is called without it and released
        // builds do not queue behind one another.
        std::unique_lock lock(state.mutex);
        state.released.wait(lock, [&] { return !state.held; });
    }
    const bool starved = state.starve_all || (state.starve_build_threads && on_build_thread());
    // Only the first create info is looked at, so a call for several pipelines is refused or
    // passed on as a whole.
    if (starved || infos[0].pRasterizationState->cullMode == VK_CULL_MODE_FRONT_AND_BACK) {
        // As Vulkan does for pipelines that failed, the handles are set to null. Lack of memory
        // takes precedence: a starved build that also culls both faces reports
        // VK_ERROR_OUT_OF_HOST_MEMORY, not VK_ERROR_UNKNOWN.
        std::fill(pipelines, pipelines + count, VK_NULL_HANDLE);
        return starved ? VK_ERROR_OUT_OF_HOST_MEMORY : VK_ERROR_UNKNOWN;
    }
    return state.real_create(device, cache, count, infos, allocator, pipelines);
}

// Put in front of every context's graphics pipeline creation; it passes calls through
// until a StandInDriver makes it stand in.
void install_stand_in(DeviceFunctions& fns) {
    driver_state().real_create = fns.vkCreateGraphicsPipelines;
    fns.vkCreateGraphicsPipelines = stand_in_create_graphics;
}

// A stand-in in front of the context's driver while it lives: graphics pipelines that cull
// both faces are refused, graphics builds can be held back or refused for want of memory.
// Pipelines it made keep working after it is gone (they come from the real driver).
class StandInDriver {
  public:
    // Works on the process-wide state, so only one of these may live at a time.
    StandInDriver() { driver_state().active = true; }
    ~StandInDriver() {
        release_builds();
        driver_state().starve_build_threads = false;
        driver_state().starve_all = false;
        driver_state().active = false;
    }
    StandInDriver(const StandInDriver&) = delete;
    StandInDriver& operator=(const StandInDriver&) = delete;

    void hold_builds() {
        std::lock_guard lock(driver_state().mutex);
        driver_state().held = true;
    }
    void release_builds() {
        {
            std::lock_guard lock(driver_state().mutex);
            driver_state().held = false;
        }
        // Several builds may be waiting, so all are woken, and only after the lock is given up so
        // that they can take it.
        driver_state().released.notify_all();
    }
    // Builds on their own threads find no memory; on the calling thread they do.
    void starve_build_threads() { driver_state().starve_build_threads = true; }
    // No build finds memory.
    void starve_all() { driver_state().starve_all = true; }
};

// Keeps the process-wide cache configuration from leaking between tests: it is recorded in SetUp
// and put back in TearDown, and the cache file lives in a directory of the test's own. A test
// calls start() to choose the build mode and get a context, then uses add() and finish_all() to
// take a pipeline from description to installed.
class ContextPipelinesTest : public korvel_test::ContextFixture {
  protected:
    void SetUp() override {
        ContextFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // Recorded only once the base set-up has succeeded; a filled saved_ also tells TearDown
        // that there is something to restore.
        saved_ = Saved{core::vulkan::configured_pipeline_cache_path(),
                       core::vulkan::async_pipeline_builds()};
        // The process id keeps test processes running side by side apart. Whatever an earlier
        // process with the same id left behind is removed before the directory is made.
        dir_ = core::platform::temp_dir() /
               ("korvel_ctxpipe_" + std::to_string(core::platform::process_id()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        ContextFixture::TearDown();
        if (saved_) {
            core::vulkan::configure_pipeline_cache(saved_->path.value_or(fs::path()),
                                                   saved_->async);
            // With an error code the removal does not throw, so a directory that cannot be deleted
            // does not fail the test.
            std::error_code ec;
            fs::remove_all(dir_, ec);
        }
    }

    fs::path cache_file() const { return dir_ / "pipeline_cache_test.bin"; }

    // The context, with graphics builds on "pipeline-build" threads or on the calling thread.
    void start(bool async) {
        set_async(async);
        device_functions = install_stand_in;
        make_context();
    }
    // For the next context, and for the current one from now on.
    void set_async(bool async) {
        core::vulkan::configure_pipeline_cache(cache_file(), async);
        // On a first start() there is no context yet and only the configuration changes. A test
        // that calls start() again switches the old context too, before make_context runs.
        if (has_context()) {
            ctx().set_async_pipeline_builds(async);
        }
    }

    // Waits, at most about ten seconds, until every pending build has ended.
    bool builds_ended() {
        // 2000 rounds of 5 ms give the ten seconds. An ended build stays in the list until
        // finish_pipeline_builds takes it out, and an empty list counts as ended at once.
        for (int i = 0; i < 2000; ++i) {
            const auto& pending = ctx().pipelines().builds();
            if (std::all_of(pending.begin(), pending.end(),
                            [](const auto& build) { return build.thread.finished(); })) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // finish_pipeline_builds leaves running builds pending, so the wait has to come first for one
    // call to empty the list. A failed ASSERT here returns from this helper only; the calling test
    // goes on.
    void finish_all() {
        ASSERT_TRUE(builds_ended());
        ctx().finish_pipeline_builds();
        ASSERT_TRUE(ctx().pipelines().builds().empty());
    }

    // The name must be registered, as the pointer is dereferenced unchecked. Asking for a compute
    // pipeline here makes std::get throw, and the same holds the other way round below.
    const PipelineDesc& graphics_source(const std::string& name) {
        return std::get<PipelineDesc>(*ctx().pipelines().source(name));
    }
    const ComputePipelineSource& compute_source(const std::string& name) {
        return std::get<ComputePipelineSource>(*ctx().pipelines().source(name));
    }
    bool has_object(std::uint64_t id) { return ctx().render_objects().read()->contains(id); }
    std::size_t object_count() { return ctx().render_objects().read()->size(); }

    void add(PipelineDesc desc) {
        // Copied before the description is moved away, because the failure message still needs it.
        const std::string name = desc.name;
        auto added = ctx().create_pipeline(std::move(desc));
        ASSERT_TRUE(added.ok()) << name << ": " << added.error().name();
    }
    void add_compute(const std::string& name, const Bytes& spirv) {
        auto added = ctx().register_compute_pipeline(name, spirv, {}, {}, {});
        ASSERT_TRUE(added.ok()) << name << ": " << added.error().name();
    }
    // The ended builds installed, then the cache saved if it is due as it would be 2.5 s on.
    void finish_builds_later() {
        ctx().finish_pipeline_builds();
        // The time is passed in, so the two-second wait can be tested without sleeping; 2500 ms
        // leaves half a second to spare.
        ctx().pipelines().save_cache_if_due(std::chrono::steady_clock::now() +
                                            std::chrono::milliseconds(2500));
    }

  private:
    // The process-wide cache configuration from before the test.
    struct Saved {
        std::optional<fs::path> path;
        bool async = false;
    };
    std::optional<Saved> saved_;
    fs::path dir_;
};

// The three vertex shaders show which description won: after adding a, b and c under one name, the
// source must still hold a and the pipeline handle must be the one first built.
TEST_F(ContextPipelinesTest, AddingARegisteredOrPendingNameAgainChangesNothing) {
    start(false);
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "background build" : "build at once");
        set_async(async);
        const std::string name = async ? "twice_async" : "twice_now";
        add(graphics(name, vert_a()));
        // While pending (or already registered) a differing description is ignored.
        add(graphics(name, vert_b()));
        // The second add must not start another build, so one is pending in background mode. A
        // build made at once leaves none, and finish_all then passes straight through.
        EXPECT_EQ(ctx().pipelines().builds().size(), async ? 1u : 0u);
        finish_all();
        ASSERT_TRUE(ctx().has_pipeline(name));
        const VkPipeline built = ctx().pipelines().at(name).pipeline();

        add(graphics(name, vert_c()));
        EXPECT_TRUE(ctx().pipelines().builds().empty());
        EXPECT_EQ(ctx().pipelines().at(name).pipeline(), built);
        EXPECT_EQ(graphics_source(name).vertex_spirv, vert_a());
    }
}

// Destroying a pending name does not cancel its build. The first call finds nothing registered and
// warns, the build registers the name afterwards, and the second call removes the pipeline with
// its source silently, which leaves one log line in all.
TEST_F(ContextPipelinesTest, RemovingAPendingNameWarnsAndItsBuildStillRegisters) {
    start(true);
    TargetLogCapture log(kTarget);
    add(graphics("late", vert_a()));
    ASSERT_EQ(ctx().pipelines().builds().size(), 1u);

    ctx().destroy_pipeline("late");
    EXPECT_TRUE(log.contains("VulkanContext: Attempted to destroy non-existent pipeline late"));
    finish_all();
    EXPECT_TRUE(ctx().has_pipeline("late"));
    EXPECT_NE(ctx().pipelines().source("late"), nullptr);

    ctx().destroy_pipeline("late");
    EXPECT_FALSE(ctx().has_pipeline("late"));
    EXPECT_EQ(ctx().pipelines().source("late"), nullptr);
    EXPECT_EQ(log.lines().size(), 1u);
}

// Puts two ways of failing through the same checks: the driver returns an error, or the build
// stops its thread. In both the waiting object goes with the pipeline and the name becomes free
// again.
TEST_F(ContextPipelinesTest, FailedBackgroundBuildDropsTheObjectsWaitingForIt) {
    start(true);
    struct Case {
        const char* name;
        PipelineDesc desc;
        std::string logged;
    };
    PipelineDesc no_fragment = graphics("broken", vert_a());
    no_fragment.fragment_spirv.reset();
    const Case cases[] = {
        {"refused by the driver", graphics("refused", vert_a(), VK_CULL_MODE_FRONT_AND_BACK),
         "Failed to build pipeline refused: \"An unknown error has occurred, due to an "
         "implementation or application bug\""},
        {"build stops its thread", no_fragment, "Pipeline build for broken panicked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& name = c.desc.name;
        TargetLogCapture log(kTarget);
        {
            // Lives until the build has been installed or dropped, so the refusal reaches the
            // build thread. The rebuild further down runs after it is gone.
            StandInDriver driver;
            add(c.desc);
            // This succeeds although the pipeline does not exist yet: the object is parked under
            // the pipeline's name until the build is settled.
            ASSERT_TRUE(ctx().render_objects().create_render_object(object(1, name)).ok());
            ASSERT_TRUE(ctx().render_objects().pending_objects().contains(name));
            finish_all();
        }
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_FALSE(ctx().has_pipeline(name));
        EXPECT_EQ(ctx().pipelines().source(name), nullptr);
        EXPECT_FALSE(ctx().render_objects().pending_objects().contains(name));
        EXPECT_EQ(object_count(), 0u);

        // The name is now neither registered nor pending, so the object is refused at once instead
        // of being parked.
        auto later = ctx().render_objects().create_render_object(object(2, name));
        ASSERT_FALSE(later.ok());
        EXPECT_EQ(later.error().message(), "Pipeline not found");

        // The name is unregistered again: a sound description of it is built anew.
        add(graphics(name, vert_a()));
        EXPECT_EQ(ctx().pipelines().builds().size(), 1u);
        finish_all();
        EXPECT_TRUE(ctx().has_pipeline(name));
    }
}

// Only the build threads are starved, so each pipeline fails there and succeeds when built again
// on the calling thread. The context then stays in one-at-a-time mode, and the switch is logged
// once although three builds were starved.
TEST_F(ContextPipelinesTest, BuildsThatLackedMemoryOnTheirThreadsAreBuiltAgainOneAtATime) {
    start(true);
    TargetLogCapture log(kTarget);
    StandInDriver driver;
    driver.starve_build_threads();
    const std::vector<std::pair<std::string, Bytes>> builds = {
        {"first", vert_a()}, {"second", vert_b()}, {"third", vert_c()}};
    for (std::size_t i = 0; i < builds.size(); ++i) {
        add(graphics(builds[i].first, builds[i].second));
        ASSERT_TRUE(
            ctx().render_objects().create_render_object(object(i + 1, builds[i].first)).ok());
    }
    ASSERT_EQ(ctx().pipelines().builds().size(), 3u);
    ASSERT_TRUE(builds_ended());
    // However many ended yet, the rest are waited for and every starved one is built alone.
    ctx().finish_pipeline_builds();
    EXPECT_TRUE(ctx().pipelines().builds().empty());
    EXPECT_TRUE(ctx().render_objects().pending_objects().empty());
    for (std::size_t i = 0; i < builds.size(); ++i) {
        EXPECT_TRUE(ctx().has_pipeline(builds[i].first)) << builds[i].first;
        EXPECT_TRUE(has_object(i + 1)) << builds[i].first;
    }
    EXPECT_TRUE(ctx().pipelines().one_at_a_time());
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Pipelines are built one at a time from now on: A host memory "
                         "allocation has failed"),
              1);
    EXPECT_FALSE(log.contains("Failed to build pipeline"));

    // Later pipelines no longer start threads: each is there when it is added.
    add(graphics("fourth", vert_a()));
    EXPECT_TRUE(ctx().pipelines().builds().empty());
    EXPECT_TRUE(ctx().has_pipeline("fourth"));
    // Each starved build succeeded the second time, so there is nothing to report as unbuildable.
    EXPECT_EQ(ctx().pipelines().take_unbuildable(), std::nullopt);
}

TEST_F(ContextPipelinesTest, APipelineThatLacksMemoryEvenAloneIsReportedOnce) {
    for (const bool async : {true, false}) {
        SCOPED_TRACE(async ? "background build" : "build at once");
        // A context of its own: each hands out its report once.
        start(async);
        const std::string name = async ? "starved_async" : "starved_now";
        TargetLogCapture log(kTarget);
        {
            StandInDriver driver;
            driver.starve_all();
            auto added = ctx().create_pipeline(graphics(name, vert_a()));
            // In background mode the add merely starts the build and succeeds, and the failure
            // appears when the build is finished. Built at once, the add itself returns the error.
            EXPECT_EQ(added.ok(), async);
            if (async) {
                ASSERT_TRUE(ctx().render_objects().create_render_object(object(1, name)).ok());
                finish_all();
                EXPECT_TRUE(log.contains("Failed to build pipeline " + name +
                                         ": ERROR_OUT_OF_HOST_MEMORY"));
            }
        }
        EXPECT_FALSE(ctx().has_pipeline(name));
        EXPECT_EQ(object_count(), 0u);
        EXPECT_FALSE(ctx().render_objects().pending_objects().contains(name));
        // Both modes leave the same message. Taking it also clears it, so the next call gives
        // nullopt.
        EXPECT_EQ(
            ctx().pipelines().take_unbuildable(),
            "the pipeline " + name + " could not be built: A host memory allocation has failed");
        EXPECT_EQ(ctx().pipelines().take_unbuildable(), std::nullopt);
    }
}

TEST_F(ContextPipelinesTest, BuildsThatEndedTogetherAreInstalledInOneCall) {
    start(true);
    // A shadow pipeline without set layouts: an object that casts a shadow cannot be made.
    ctx().replace_shadow_pipeline(core::vulkan::Pipeline{});
    const std::vector<std::pair<std::string, Bytes>> builds = {
        {"first", vert_a()}, {"second", vert_b()}, {"third", vert_c()}};
    for (std::size_t i = 0; i < builds.size(); ++i) {
        add(graphics_with_object_set(builds[i].first, builds[i].second));
        // Index 1 is the one that casts a shadow, so object 2 on pipeline "second" is the one that
        // must fail.
        RenderObjectDesc waiting = object(i + 1, builds[i].first, i == 1);
        waiting.uniforms = Bytes(64, 0);
        ASSERT_TRUE(ctx().render_objects().create_render_object(std::move(waiting)).ok());
    }
    ASSERT_EQ(ctx().pipelines().builds().size(), 3u);
    ASSERT_TRUE(builds_ended());

    TargetLogCapture log(kTarget);
    // A single call has to install all three builds, and the failing object in the middle must not
    // keep the one after it from being made.
    ctx().finish_pipeline_builds();
    EXPECT_TRUE(ctx().pipelines().builds().empty());
    EXPECT_TRUE(ctx().render_objects().pending_objects().empty());
    for (const auto& [name, vertex] : builds) {
        EXPECT_TRUE(ctx().has_pipeline(name)) << name;
        EXPECT_EQ(graphics_source(name).vertex_spirv, vertex) << name;
    }
    // A waiting object that fails is reported; the others are still made.
    EXPECT_TRUE(log.contains("Failed to create deferred render object for second: "));
    EXPECT_TRUE(has_object(1));
    EXPECT_FALSE(has_object(2));
    EXPECT_TRUE(has_object(3));
}

TEST_F(ContextPipelinesTest, ReplacedShaderReachesEveryUserAndLaterDescriptions) {
    start(false);
    add(graphics("quad", vert_a()));
    add_compute("kernel", comp_one());
    // What the installs left to save is saved, so that the reloads' part shows.
    ctx().pipelines().save_cache_if_due(std::chrono::steady_clock::now() + std::chrono::seconds(3));
    const VkPipeline quad_before = ctx().pipelines().at("quad").pipeline();
    TargetLogCapture log(kTarget);

    // The count returned is the number of pipelines rebuilt. Only "quad" uses this shader, so it
    // is 1, and "kernel" is left alone.
    EXPECT_EQ(ctx().reload_shader(shared(vert_a()), shared(vert_b())), 1u);
    EXPECT_TRUE(log.contains("reloaded pipeline quad"));
    EXPECT_EQ(graphics_source("quad").vertex_spirv, vert_b());
    EXPECT_NE(ctx().pipelines().at("quad").pipeline(), quad_before);

    // Names the shader in use by now, b, and not the one the pipeline was first described with.
    EXPECT_EQ(ctx().reload_shader(shared(vert_b()), shared(vert_c())), 1u);
    EXPECT_EQ(graphics_source("quad").vertex_spirv, vert_c());

    EXPECT_EQ(ctx().reload_shader(shared(comp_one()), shared(comp_two())), 1u);
    EXPECT_TRUE(log.contains("reloaded pipeline kernel"));
    EXPECT_EQ(compute_source("kernel").spirv, comp_two());
    EXPECT_EQ(ctx().pipelines().at("kernel").bind_point(),
              core::vulkan::Pipeline::kComputeBindPoint);
    // An install schedules a save of the cache, but rebuilding for a reload does not.
    EXPECT_FALSE(ctx().pipelines().cache_save_pending());

    // A scene added afterwards with the original bytes gets the newest ones.
    add(graphics("later", vert_a()));
    // Replacements are followed as a chain: a became b and b became c, so a description that
    // brings a ends up with c.
    EXPECT_EQ(graphics_source("later").vertex_spirv, vert_c());
}

TEST_F(ContextPipelinesTest, UnusedReplacementWarnsAndAppliesToLaterPipelines) {
    start(false);
    add_compute("kernel", comp_one());
    add(graphics("quad", vert_a()));
    TargetLogCapture log(kTarget);

    // No pipeline uses this shader, so nothing is rebuilt and the count is 0. The warning lists
    // the compute pipelines with the sizes of their shaders; "quad" is a graphics pipeline and
    // does not appear.
    EXPECT_EQ(ctx().reload_shader(shared(comp_four()), shared(comp_two())), 0u);
    const std::string expected =
        "no pipeline matches shader of " + std::to_string(comp_four().size()) +
        " bytes; compute records: [(\"kernel\", " + std::to_string(comp_one().size()) + ")]";
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], expected);

    // The pair was recorded although nothing matched, so a pipeline added with the old bytes gets
    // the new ones. "kernel" was described with other bytes and keeps them.
    add_compute("late_kernel", comp_four());
    EXPECT_EQ(compute_source("late_kernel").spirv, comp_two());
    EXPECT_EQ(compute_source("kernel").spirv, comp_one());
}

TEST_F(ContextPipelinesTest, ReplacementRejectedByOneOfTwoPipelinesCountsOne) {
    start(false);
    add(graphics("kept", vert_a()));
    add(graphics("picky", vert_a(), VK_CULL_MODE_FRONT_AND_BACK));
    const VkPipeline kept_before = ctx().pipelines().at("kept").pipeline();
    const VkPipeline picky_before = ctx().pipelines().at("picky").pipeline();
    TargetLogCapture log(kTarget);
    {
        StandInDriver driver;
        EXPECT_EQ(ctx().reload_shader(shared(vert_a()), shared(vert_b())), 1u);
    }
    EXPECT_TRUE(
        log.contains("pipeline picky rejected the new shader, keeping the old one: An "
                     "unknown error has occurred, due to an implementation or application bug"));
    EXPECT_TRUE(log.contains("reloaded pipeline kept"));
    // After a refusal the old handle and the old source stay together, so the description still
    // tells what the pipeline was built from.
    EXPECT_EQ(ctx().pipelines().at("picky").pipeline(), picky_before);
    EXPECT_EQ(graphics_source("picky").vertex_spirv, vert_a());
    EXPECT_NE(ctx().pipelines().at("kept").pipeline(), kept_before);
    EXPECT_EQ(graphics_source("kept").vertex_spirv, vert_b());

    // The pair stays recorded for descriptions added later.
    add(graphics("later", vert_a()));
    EXPECT_EQ(graphics_source("later").vertex_spirv, vert_b());
}

// Follows two states through the steps: whether the cache holds something unsaved (dirty) and
// whether a save is scheduled. Both stay up until a save is due with no build pending, then go
// down together.
TEST_F(ContextPipelinesTest, CacheIsSavedOnceTwoSecondsAfterTheLastInstall) {
    start(false);
    ASSERT_TRUE(ctx().pipeline_cache().has_value());
    add(graphics("first", vert_a()));
    EXPECT_TRUE(ctx().pipeline_cache()->dirty());
    ASSERT_TRUE(ctx().pipelines().cache_save_pending());
    // Hardly any time has passed since the install, so this call must not save yet.
    ctx().finish_pipeline_builds();
    EXPECT_TRUE(ctx().pipeline_cache()->dirty());
    EXPECT_TRUE(ctx().pipelines().cache_save_pending());

    {
        // However old the last install, a pending build holds the save back.
        StandInDriver driver;
        // Builds are held before the add, so "second" cannot end early and is certain to be
        // pending during the checks below.
        driver.hold_builds();
        set_async(true);
        add(graphics("second", vert_b()));
        // By the time passed in, the save for "first" would be due; only the pending build holds
        // it back.
        finish_builds_later();
        EXPECT_EQ(ctx().pipelines().builds().size(), 1u);
        EXPECT_TRUE(ctx().pipeline_cache()->dirty());
        EXPECT_TRUE(ctx().pipelines().cache_save_pending());

        // Its install counts as the last one, so the wait starts again.
        driver.release_builds();
        finish_all();
        EXPECT_TRUE(ctx().has_pipeline("second"));
        EXPECT_TRUE(ctx().pipelines().cache_save_pending());
        EXPECT_TRUE(ctx().pipeline_cache()->dirty());
    }
    EXPECT_FALSE(fs::exists(cache_file()));

    // Now no build is pending and the given time is 2.5 s on, so the save goes ahead.
    finish_builds_later();
    EXPECT_FALSE(ctx().pipelines().cache_save_pending());
    EXPECT_FALSE(ctx().pipeline_cache()->dirty());
    bool written = false;
    // The file may appear only after the save call has returned, so it is polled for, at most
    // about ten seconds, even though the dirty flag is already down.
    for (int i = 0; i < 2000 && !written; ++i) {
        written = fs::exists(cache_file());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(written);

    // Nothing new since: neither a later frame nor the teardown writes it again.
    fs::remove(cache_file());
    ctx().finish_pipeline_builds();
    // Destroyed here rather than in TearDown, so that a save made on teardown would be seen by the
    // check that follows.
    destroy_context();
    EXPECT_FALSE(fs::exists(cache_file()));
}

}  // namespace
