// A device whose work does not end within the fence-wait bound (a driver that could not start
// its threads) ends the run with the reason, once, instead of holding it for ever; nothing that
// work may still use is freed under it.

#include "engine/stalled_device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "engine/offscreen_description.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "support/context_fixture.h"
#include "support/log_capture.h"
#include "support/offscreen_test_scene.h"
#include "support/render_test_hub.h"
#include "vulkan/device.h"
#include "vulkan/procedural_texture.h"
#include "vulkan/vulkan_context.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace core::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The driver's own wait, until a test says the device's work never ends.
PFN_vkWaitForFences real_wait = nullptr;
std::atomic<bool> never_ends{false};
std::atomic<std::uint64_t> last_timeout{0};
// Counted waits, and which of them (from 1) passes its bound at once while the work goes on,
// as a slow device's would; 0: none.
std::atomic<std::uint64_t> waits{0};
std::atomic<std::uint64_t> passed_wait{0};

VKAPI_ATTR VkResult VKAPI_CALL wait_that_may_pass_its_bound(VkDevice device, std::uint32_t count,
                                                            const VkFence* fences, VkBool32 all,
                                                            std::uint64_t timeout) {
    if (++waits == passed_wait) {
        return VK_TIMEOUT;
    }
    if (!never_ends) {
        return real_wait(device, count, fences, all, timeout);
    }
    last_timeout = timeout;
    return VK_TIMEOUT;
}

class StalledDeviceDisplayTest : public korvel_test::ContextFixture {
  protected:
    void SetUp() override {
        ContextFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        device_functions = [](vulkan::DeviceFunctions& fns) {
            real_wait = fns.vkWaitForFences;
            fns.vkWaitForFences = wait_that_may_pass_its_bound;
        };
        make_context();
    }
    void TearDown() override {
        never_ends = false;
        passed_wait = 0;
        ContextFixture::TearDown();
    }

    korvel_test::ScopedEnv headless{"KORVEL_HEADLESS", "1"};
    korvel_test::TargetLogCapture log{"core::util::fatal"};
    korvel_test::RenderTestHub hubs;
    SharedEngineState shared = make_engine_shared();
    bool reported = false;
};

TEST_F(StalledDeviceDisplayTest, AWaitPastItsBoundEndsTheRunWithTheReasonOnce) {
    ASSERT_TRUE(ctx().wait_idle().ok());
    EXPECT_FALSE(end_run_if_device_stalled(*hubs.hub, ctx(), *shared, reported));

    never_ends = true;
    const util::Result<void> waited = ctx().wait_idle();
    ASSERT_FALSE(waited.ok());
    EXPECT_THAT(waited.error().message(),
                HasSubstr("the graphics device did not finish its work within 20 s"));
    // Generous: never below the floor, whatever the waits before took.
    EXPECT_GE(last_timeout.load(), std::uint64_t{20'000'000'000});
    ASSERT_TRUE(ctx().device()->stalled().has_value());

    EXPECT_TRUE(end_run_if_device_stalled(*hubs.hub, ctx(), *shared, reported));
    EXPECT_TRUE(log.contains("Fatal: the graphics device did not finish its work within 20 s"));
    EXPECT_THAT(read_shared(*shared)->failure.value_or(""),
                HasSubstr("nothing can be drawn, the graphics device did not finish"));
    for (const auto* end : {&hubs.update, &hubs.render, &hubs.main}) {
        EXPECT_THAT(hubs.drain(*end), ElementsAre("Shutdown"));
    }
    EXPECT_FALSE(end_run_if_device_stalled(*hubs.hub, ctx(), *shared, reported));
    EXPECT_THAT(hubs.drain(hubs.render), IsEmpty());

    // Nothing more is given to the device nor waited for: each says so at once.
    last_timeout = 0;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(ctx().wait_idle().ok());
    EXPECT_EQ(ctx().device()->wait_idle(), VK_TIMEOUT);
    EXPECT_EQ(last_timeout.load(), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    // The device only seemed stalled: its work is waited for before the fixture ends it.
    never_ends = false;
    EXPECT_EQ(ctx().device()->fns().vkDeviceWaitIdle(ctx().device()->handle()), VK_SUCCESS);
}

// Any wait of an offscreen render and its save (the texture's upload, the draw, the read-back's
// layout changes and copy) passing its bound while the work still runs: the render fails with
// the reason and writes no image, and nothing the work may still use (target, framebuffer,
// pipelines, buffers, staging memory, command buffer, fence) is destroyed under it, which the
// validation layer would report as destroyed in use. Only the draw's is given up without the
// device counting as stalled: the next render waits for it and succeeds.
TEST_F(StalledDeviceDisplayTest, AnOffscreenRenderWhoseWaitPassesItsBoundFreesNothingItsWorkUses) {
    const std::string texture = "stalled_device_test_solid";
    const auto solid = std::make_shared<std::vector<std::uint8_t>>(16, std::uint8_t{200});
    vulkan::register_procedural_texture(texture, solid, 2, 2, VK_FORMAT_R8G8B8A8_UNORM);
    Scene scene = korvel_test::quad_scene();
    korvel_test::add_quad(scene, korvel_test::TintBlock{{1.0f, 1.0f, 1.0f, 1.0f}, {}}, texture);
    const vulkan::OffscreenSceneDesc desc = offscreen_description(scene);
    constexpr std::array<float, 4> kViewport = {0.0f, 0.0f, 512.0f, 512.0f};
    const std::filesystem::path dir =
        platform::temp_dir() / ("korvel_stalled_render_" + std::to_string(platform::process_id()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / "shot.png";

    waits = 0;
    ASSERT_TRUE(ctx().render_offscreen_to_file(desc, kViewport, path, false).ok());
    const std::uint64_t all_waits = waits;
    ASSERT_GE(all_waits, 2u);  // the draw and the read-back at least
    std::filesystem::remove(path);

    int given_up_draws = 0;
    for (std::uint64_t passed = 1; passed <= all_waits; ++passed) {
        SCOPED_TRACE("wait " + std::to_string(passed) + " of " + std::to_string(all_waits));
        make_context();
        waits = 0;
        passed_wait = passed;
        const auto rendered = ctx().render_offscreen_to_file(desc, kViewport, path, false);
        passed_wait = 0;
        ASSERT_FALSE(rendered.ok());
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(validation_message_count(), 0);
        if (ctx().device()->stalled()) {
            EXPECT_THAT(rendered.error().message(),
                        HasSubstr("the graphics device did not finish its work within"));
            continue;
        }
        ++given_up_draws;
        EXPECT_THAT(rendered.error().message(),
                    HasSubstr("the graphics device did not finish the draw within 20 s; it is "
                              "left to end before the next render"));
        EXPECT_TRUE(ctx().render_offscreen_to_file(desc, kViewport, path, false).ok());
        EXPECT_TRUE(std::filesystem::exists(path));
        EXPECT_FALSE(ctx().device()->stalled());
        EXPECT_EQ(validation_message_count(), 0);
        std::filesystem::remove(path);
    }
    EXPECT_EQ(given_up_draws, 1);
    std::filesystem::remove_all(dir);
}

// A given-up draw that never ends: the next render waits for it within the bound, and only
// then does the device count as stalled, with nothing freed under the draw.
TEST_F(StalledDeviceDisplayTest, ARenderAfterADrawThatNeverEndsFindsTheDeviceStalled) {
    Scene scene = korvel_test::quad_scene();
    korvel_test::add_quad(scene, korvel_test::TintBlock{{1.0f, 0.5f, 0.0f, 1.0f}, {}});
    const vulkan::OffscreenSceneDesc desc = offscreen_description(scene);
    constexpr std::array<float, 4> kViewport = {0.0f, 0.0f, 256.0f, 256.0f};

    waits = 0;
    ASSERT_TRUE(ctx().render_offscreen(desc, kViewport, std::nullopt).ok());
    ASSERT_EQ(waits.load(), 1u);  // only the draw, with nothing to save
    waits = 0;
    passed_wait = 1;
    ASSERT_FALSE(ctx().render_offscreen(desc, kViewport, std::nullopt).ok());
    ASSERT_FALSE(ctx().device()->stalled());

    never_ends = true;
    const auto rendered = ctx().render_offscreen(desc, kViewport, std::nullopt);
    ASSERT_FALSE(rendered.ok());
    EXPECT_THAT(rendered.error().message(),
                HasSubstr("the graphics device did not finish its work within 20 s"));
    EXPECT_TRUE(ctx().device()->stalled());
    never_ends = false;
    EXPECT_EQ(ctx().device()->fns().vkDeviceWaitIdle(ctx().device()->handle()), VK_SUCCESS);
    EXPECT_EQ(validation_message_count(), 0);
}

}  // namespace
}  // namespace core::engine
