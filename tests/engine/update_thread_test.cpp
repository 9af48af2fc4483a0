/*
 * Drives the fixed-step update loop one iteration at a time on a fake clock and observes it
 * through its channels and the state it shares. Tests queue messages for the loop, move the clock,
 * call run_once, then count the Ticks on the main channel and list the message names on the render
 * channel. An iteration normally ends by sleeping, which moves the fake clock by one step, so
 * consecutive calls behave like a running thread without real waiting. Real threads appear only
 * where the loop may block on its next message.
 */
#include "engine/update_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/camera_orthographic.h"
#include "engine/engine_process_values.h"
#include "engine/engine_settings.h"
#include "engine/scene.h"
#include "support/engine_log_capture.h"
#include "support/eventually.h"
#include "support/poison_lock.h"
#include "util/panic.h"
#include "vulkan/render_target_registry.h"

namespace core::engine {
namespace {

using namespace std::chrono_literals;
using korvel_test::LogCapture;
using korvel_test::poison;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One step at 64 updates per second: 1 s / 64 = 15.625 ms, a whole number of nanoseconds.
constexpr std::chrono::nanoseconds kStep{15'625'000};

// Time stands still until the loop sleeps or the test moves it.
class FakeClock final : public UpdateClock {
  public:
    TimePoint now() override { return at; }
    void sleep_for(std::chrono::nanoseconds d) override {
        slept.push_back(d);
        // Sleeping is what lets time pass between two run_once calls; without it a second call
        // would see no elapsed time and run no step.
        at += d;
    }
    TimePoint at{};
    std::vector<std::chrono::nanoseconds> slept;
};

struct Vertex {
    float x, y, z;
};

// Neither 650 nor 40 occurs here, so the viewport test can find those values only after a resize.
CameraOrthographic camera() {
    return {0.0f, 0.0f, 100.0f, 100.0f, -1.0f, 1.0f, 0.0f, false};
}

// Holds the receiving ends of all three channels, so a test sees what the loop sends to the render
// and main threads without either running.
class UpdateThreadTest : public ::testing::Test {
  protected:
    UpdateThreadTest() {
        auto [update_tx, update_rx] = util::make_channel<SharedMessage>();
        auto [render_tx, render_rx] = util::make_channel<SharedMessage>();
        auto [main_tx, main_rx] = util::make_channel<SharedMessage>();
        hub = std::make_shared<MessageHub>(MessageHub{update_tx, render_tx, main_tx, nullptr});
        update = std::move(update_rx);
        render = std::move(render_rx);
        main = std::move(main_rx);
        // Each scene gets one entity with its mesh and pipeline, so a first synchronisation has
        // objects to create.
        for (std::uint64_t id : {1, 2, 3}) {
            Scene scene(id, camera());
            scene.add_mesh(Mesh::create<Vertex>("tri", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
            scene.add_pipeline(vulkan::PipelineDesc("flat"));
            scene.entity("tri", "flat").build();
            registry->write()->insert(std::move(scene));
        }
        // Scenes 1 and 2 are active; scene 3 is registered but inactive, which lets tests tell the
        // two kinds apart.
        registry->write()->order = {1, 2};
        // These settings do not belong to the fixture's objects, so they are set for each test
        // rather than taken as another test left them.
        set_touch_animation(true);
        set_time_scale(1.0f);
    }
    // Puts back the rate that kStep stands for, since a test may have lowered it.
    ~UpdateThreadTest() override { set_update_rate(64.0f); }

    // Elapsed time counts from the loop's construction, so tests create the loop first and move
    // the clock afterwards.
    UpdateLoop make_loop() { return UpdateLoop(update, hub, shared, registry, clock); }

    void send(EngineMessage m) { hub->send(MessageTarget::Update, std::move(m)); }

    // Each step sends one Tick to the main channel. Counting drains the channel, so a call reports
    // only the steps since the previous call and discards other messages.
    int ticks() {
        int n = 0;
        while (auto m = main.try_recv().value) {
            n += (*m)->is<msg::Tick>() ? 1 : 0;
        }
        return n;
    }

    // Also drains its channel: a second call lists only what was sent in between.
    std::vector<std::string> rendered() {
        std::vector<std::string> out;
        while (auto m = render.try_recv().value) {
            out.emplace_back((*m)->name());
        }
        return out;
    }

    SharedScene scene(std::uint64_t id) { return registry->read()->find(id); }

    std::shared_ptr<MessageHub> hub;
    MessageReceiver update;
    MessageReceiver render;
    MessageReceiver main;
    SharedEngineState shared = make_engine_shared();
    SharedSceneRegistry registry = make_scene_registry();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
};

TEST(FixedStepLength, RateClampedToSixteenAndAThousand) {
    EXPECT_EQ(fixed_step_length(64.0f), kStep);
    // 10 is raised to 16, and 1 s / 16 = 62.5 ms; 5000 is lowered to 1000, which gives 1 ms.
    EXPECT_EQ(fixed_step_length(10.0f), 62'500'000ns);
    EXPECT_EQ(fixed_step_length(16.0f), 62'500'000ns);
    EXPECT_EQ(fixed_step_length(5000.0f), 1'000'000ns);
}

TEST_F(UpdateThreadTest, StepsFollowTheElapsedTimeAndABacklogBecomesOneStep) {
    struct Case {
        std::chrono::nanoseconds elapsed;
        int steps;
    };
    // 50 ms holds 3.2 steps and 100 ms holds 6.4, so 3 and 6 run. 100 ms is the last value that is
    // caught up step by step; one nanosecond more collapses into a single step.
    for (const Case c : {Case{0ns, 0}, Case{kStep - 1ns, 0}, Case{kStep, 1}, Case{50ms, 3},
                         Case{100ms, 6}, Case{100ms + 1ns, 1}, Case{500ms, 1}}) {
        UpdateLoop loop = make_loop();
        clock->at += c.elapsed;
        ASSERT_TRUE(loop.run_once());
        EXPECT_EQ(ticks(), c.steps) << c.elapsed.count() << " ns";
    }
}

TEST_F(UpdateThreadTest, TheRemainderCarriesOverAndTheLoopSleepsTheRestOfTheStep) {
    UpdateLoop loop = make_loop();
    clock->at += 20ms;  // one step and 4.375 ms left over
    loop.run_once();
    EXPECT_EQ(ticks(), 1);
    ASSERT_EQ(clock->slept.size(), 1u);
    // The iteration's own work takes no time on the fake clock, so the rest of the step is the
    // whole step. The 4.375 ms carried over do not shorten the sleep.
    EXPECT_EQ(clock->slept[0], kStep);
    // The left-over time and the slept step add up to one nanosecond short of two steps...
    clock->at += kStep - 4'375'000ns - 1ns;
    loop.run_once();
    EXPECT_EQ(ticks(), 1);
    // ...and the nanosecond that was short makes the next iteration run two.
    clock->at += 1ns;
    loop.run_once();
    EXPECT_EQ(ticks(), 2);
}

TEST_F(UpdateThreadTest, ALowRateMakesLongerSteps) {
    set_update_rate(10.0f);
    UpdateLoop loop = make_loop();
    clock->at += 100ms;
    loop.run_once();
    // At 64 updates per second the same 100 ms would give six steps.
    EXPECT_EQ(ticks(), 1);
    EXPECT_THAT(clock->slept, ElementsAre(62'500'000ns));
}

TEST_F(UpdateThreadTest, PausedRunsNoStepAndDropsTheTimeSpent) {
    write_shared(*shared)->paused = true;
    // With the renderer ready, an empty render channel can only come from the pause.
    write_shared(*shared)->render_ready = true;
    UpdateLoop loop = make_loop();
    clock->at += 50ms;
    loop.run_once();
    EXPECT_EQ(ticks(), 0);
    EXPECT_THAT(rendered(), IsEmpty());
    write_shared(*shared)->paused = false;
    loop.run_once();  // only the step slept since the pause
    // Had the 50 ms been kept, 65.625 ms would have been due and four steps would have run.
    EXPECT_EQ(ticks(), 1);
}

// A paused loop that was told so sleeps until its next message instead of waking step after
// step, and the time it waited does not reach the scenes when it resumes.
TEST_F(UpdateThreadTest, APausedLoopWaitsForItsNextMessageAndResumesWithoutAJump) {
    write_shared(*shared)->paused = true;  // as the render thread marks it
    write_shared(*shared)->render_ready = true;
    send(msg::Pause{});
    UpdateLoop loop = make_loop();
    std::atomic<bool> returned{false};
    // This iteration blocks until a message arrives, so it needs a thread of its own while the
    // test watches and then wakes it.
    std::thread runner([&] {
        EXPECT_TRUE(loop.run_once());
        returned = true;
    });
    // A blocked receiver on the update channel is the sign that the loop waits for a message
    // rather than sleeping on the clock.
    const bool waiting =
        korvel_test::eventually([&] { return update.blocked_receivers() == 1; }, 60s);
    EXPECT_TRUE(waiting);
    // No message has come, so it cannot have gone on.
    EXPECT_FALSE(returned);
    if (!waiting) {
        runner.join();
        return;
    }
    // The fake clock has no lock, so it is moved only while the runner is blocked. The pause mark
    // is cleared before the Execute goes out, so the woken loop finds it already gone.
    clock->at += 10s;
    write_shared(*shared)->paused = false;
    send(msg::Execute{});
    runner.join();
    // The iteration that waited ends without a sleep, a step or a synchronisation; the next one
    // starts counting from the moment of waking.
    EXPECT_THAT(clock->slept, IsEmpty());
    EXPECT_EQ(ticks(), 0);
    EXPECT_THAT(rendered(), IsEmpty());

    clock->at += kStep;
    loop.run_once();
    EXPECT_EQ(ticks(), 1);  // the step since, not the ten seconds waited
    EXPECT_THAT(rendered(), testing::Contains("SceneCamera"));
}

// The render thread marks the pause and its end; an Execute that this thread already had must
// not leave it waiting while the mark is still set, nor may a mark without a Pause.
TEST_F(UpdateThreadTest, APausedMarkWithoutAPauseStillToComeDoesNotWait) {
    struct Case {
        std::vector<EngineMessage> messages;
        const char* name;
    };
    std::vector<Case> cases;
    cases.push_back({{}, "no Pause"});
    // Both messages are queued before the loop starts, so one iteration handles both and the
    // Execute cancels the Pause.
    cases.push_back({{}, "Pause then Execute"});
    cases.back().messages.emplace_back(msg::Pause{});
    cases.back().messages.emplace_back(msg::Execute{});
    for (Case& c : cases) {
        write_shared(*shared)->paused = true;
        for (EngineMessage& m : c.messages) {
            send(std::move(m));
        }
        UpdateLoop loop = make_loop();
        clock->slept.clear();
        std::atomic<bool> returned{false};
        std::thread runner([&] {
            loop.run_once();
            returned = true;
        });
        // Waits for either outcome, returning or blocking, so a loop that wrongly waits is
        // reported by name instead of hanging the test.
        const bool ended = korvel_test::eventually(
            [&] { return returned.load() || update.blocked_receivers() > 0; }, 60s);
        EXPECT_TRUE(ended && returned) << c.name;
        if (!returned) {
            // Any message ends the blocking receive; without one the join below would never
            // return.
            send(msg::Tick{});  // frees the runner
        }
        runner.join();
        EXPECT_EQ(clock->slept.size(), 1u) << c.name;  // one step's sleep, as before the Pause
    }
}

TEST_F(UpdateThreadTest, RendererIsSynchronisedOnlyWhileReady) {
    UpdateLoop loop = make_loop();
    loop.run_once();
    EXPECT_THAT(rendered(), IsEmpty());

    write_shared(*shared)->render_ready = true;
    loop.run_once();
    // One camera and one light for each of the two active scenes, then a single Batch covering
    // both.
    EXPECT_THAT(rendered(),
                ElementsAre("SceneCamera", "SceneLight", "SceneCamera", "SceneLight", "Batch"));
    loop.run_once();  // an idle step: no Batch
    EXPECT_THAT(rendered(), ElementsAre("SceneCamera", "SceneLight", "SceneCamera", "SceneLight"));
    // Changing an entity's uniforms is enough to bring the Batch back after an idle step.
    scene(2)->write()->set_entity_uniforms(0, std::array<float, 4>{1, 2, 3, 4});
    loop.run_once();
    EXPECT_THAT(rendered(),
                ElementsAre("SceneCamera", "SceneLight", "SceneCamera", "SceneLight", "Batch"));
}

TEST_F(UpdateThreadTest, ViewportChangedReachesEveryActiveSceneAndResizesEveryCamera) {
    registry->write()->order = {1, 2, 3};
    // A scene with a fixed viewport takes its camera bounds from that instead of from the message.
    scene(3)->write()->fixed_viewport = std::array<float, 4>{0, 0, 40, 30};
    registry->write()->insert(Scene(4, camera()));  // inactive
    msg::ViewportChanged v;
    v.scene_viewport = {10, 20, 640, 480};
    v.rotation = 1.0f;
    send(v);
    UpdateLoop loop = make_loop();
    loop.run_once();
    for (std::uint64_t id : {1, 2, 3}) {
        EXPECT_NE(scene(id)->read()->viewport_rect, (std::array<float, 4>{})) << id;
    }
    auto ortho = [&](std::uint64_t id) {
        return dynamic_cast<const CameraOrthographic&>(*scene(id)->read()->camera);
    };
    for (std::uint64_t id : {1, 2, 4}) {
        // The right edge is the viewport's x plus its width: 10 + 640 = 650. Scene 4 is included
        // because cameras of inactive scenes are resized too.
        EXPECT_EQ(ortho(id).right, 650.0f) << id;
        EXPECT_EQ(ortho(id).rotation, 1.0f) << id;
    }
    EXPECT_EQ(ortho(3).right, 40.0f);  // keeps its own viewport
    // The fixed viewport shields only the bounds; the rotation still applies.
    EXPECT_EQ(ortho(3).rotation, 1.0f);
}

TEST(OfferToScenes, TopDownUntilTakenButViewportChangedToAll) {
    SceneRegistry registry;
    for (std::uint64_t id : {1, 2, 3}) {
        registry.insert(Scene(id, camera()));
    }
    // The last entry is the topmost scene, so offers run from the back of this list to the front,
    // and an id without a scene is skipped.
    registry.order = {1, 2, 9, 3};  // 9 is not a scene
    std::vector<std::uint64_t> seen;
    const auto take_all = [&](Scene& s) {
        seen.push_back(s.id);
        return true;
    };
    offer_to_scenes(registry, msg::Pointer{}, take_all);
    EXPECT_THAT(seen, ElementsAre(3));
    seen.clear();
    offer_to_scenes(registry, msg::ViewportChanged{}, take_all);
    // The handler returns true for each scene, yet the offer goes on to the rest.
    EXPECT_THAT(seen, ElementsAre(3, 2, 1));
    seen.clear();
    // A poisoned scene is passed over without ending the round: 3 declines, 2 is skipped and 1
    // takes the message.
    poison(*registry.find(2));
    offer_to_scenes(registry, msg::Pointer{}, [&](Scene& s) {
        seen.push_back(s.id);
        return s.id == 1;
    });
    EXPECT_THAT(seen, ElementsAre(3, 1));
}

TEST_F(UpdateThreadTest, APointerNobodyTakesReachesEveryActiveScene) {
    send(msg::Pointer{0.25f, 0.5f, 1.0f, 0});
    UpdateLoop loop = make_loop();
    loop.run_once();
    for (std::uint64_t id : {1, 2}) {
        EXPECT_TRUE(scene(id)->read()->interaction.pressed) << id;
    }
    // Scene 3 is not in the order, so the pointer never reaches it.
    EXPECT_FALSE(scene(3)->read()->interaction.pressed);
}

TEST_F(UpdateThreadTest, ScenesWithARenderTargetAreSteppedBesideTheActiveOnes) {
    vulkan::RenderTargetSpec spec;
    // The target's id names the scene drawn into it, here scene 2, which the ActiveScenes message
    // below leaves out.
    spec.id = 2;
    vulkan::set_render_target(spec);
    send(msg::ActiveScenes{{3}});
    UpdateLoop loop = make_loop();
    loop.run_once();
    // Render targets are registered outside the fixture, so this one would otherwise remain for
    // later tests.
    vulkan::remove_render_target(2);
    EXPECT_THAT(registry->read()->order, ElementsAre(3, 2));
}

TEST_F(UpdateThreadTest, ActiveScenesAndTextureReady) {
    send(msg::ActiveScenes{{3, 1}});
    send(msg::TextureReady{"noise", nullptr});
    UpdateLoop loop = make_loop();
    loop.run_once();
    EXPECT_THAT(registry->read()->order, ElementsAre(3, 1));
    // Textures go to every registered scene, active or not: scene 2 has just left the order and
    // still gets the entry.
    for (std::uint64_t id : {1, 2, 3}) {
        EXPECT_TRUE(scene(id)->read()->textures.contains("noise")) << id;
    }

    poison(*registry);
    send(msg::ActiveScenes{{1}});
    // Unlike a single poisoned scene, a poisoned registry cannot be skipped and ends the iteration
    // with a panic.
    EXPECT_THROW(loop.run_once(), util::Panic);
}

TEST_F(UpdateThreadTest, InitResetsTheCachesAndDropsTheOldTextures) {
    LogCapture log;
    write_shared(*shared)->render_ready = true;
    UpdateLoop loop = make_loop();
    // Fills the caches with what was sent to the renderer, so the reset below has something to
    // clear.
    loop.run_once();
    rendered();
    EXPECT_FALSE(loop.sync_state().created_objects.empty());
    scene(1)->write()->textures["noise"] = nullptr;

    send(msg::Init{});
    // While the renderer is not ready nothing is synchronised, so the caches are still empty when
    // checked; otherwise the same iteration could fill them again.
    write_shared(*shared)->render_ready = false;
    loop.run_once();
    EXPECT_TRUE(log.contains("Update thread: Resetting caches for new context"));
    EXPECT_TRUE(loop.sync_state().created_objects.empty());
    EXPECT_TRUE(loop.sync_state().sent_pipelines.empty());
    EXPECT_TRUE(scene(1)->read()->textures.empty());

    write_shared(*shared)->render_ready = true;
    loop.run_once();
    // With the caches empty, the loop sends the objects again as if for the first time.
    EXPECT_THAT(rendered(),
                ElementsAre("SceneCamera", "SceneLight", "SceneCamera", "SceneLight", "Batch"));
    // One entity in each of the two active scenes.
    EXPECT_EQ(loop.sync_state().created_objects.size(), 2u);
}

TEST_F(UpdateThreadTest, ShutdownEndsTheLoopAndWhatFollowsIsNotHandled) {
    LogCapture log;
    send(msg::Shutdown{});
    send(msg::ActiveScenes{{3}});
    UpdateLoop loop = make_loop();
    EXPECT_FALSE(loop.run_once());
    EXPECT_TRUE(log.contains("Update thread: Shutdown signal received."));
    // The ActiveScenes message queued behind the Shutdown would have made this 3.
    EXPECT_THAT(registry->read()->order, ElementsAre(1, 2));
    EXPECT_EQ(ticks(), 0);
}

TEST_F(UpdateThreadTest, StepsPerSecondAreReportedOnceASecond) {
    LogCapture log;
    UpdateLoop loop = make_loop();
    // The first iteration sees no elapsed time and runs no step. The 64th starts after 63 sleeps,
    // at 984.375 ms, still short of a second.
    for (int i = 0; i < 64; ++i) {
        loop.run_once();
    }
    EXPECT_FALSE(log.contains("UPS:"));
    // The 65th iteration starts at exactly 1 s and runs the 64th step, which completes the count.
    loop.run_once();
    EXPECT_THAT(log.lines(), ElementsAre("UPS: 64"));
}

TEST_F(UpdateThreadTest, APoisonedSharedRecordStopsTheThread) {
    poison(*shared);
    UpdateLoop loop = make_loop();
    EXPECT_THROW(loop.run_once(), util::Panic);
}

TEST_F(UpdateThreadTest, TheThreadBodyReturnsOnShutdown) {
    // The thread body is given no clock or way to stop from outside, so the Shutdown must be
    // queued before the call, or it would not return.
    send(msg::Shutdown{});
    update_thread_main(update, hub, shared, registry);
}

}  // namespace
}  // namespace core::engine
