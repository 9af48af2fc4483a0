// Frame capture on a real context drawing the gradient scene: the copies that come back, the
// four slots and what holding them does, a rebuild of the swapchain with frames held, and
// frames that outlive the context.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "embedded/test_shaders.h"
#include "engine/engine_message.h"
#include "engine/engine_shared.h"
#include "engine/render_message_handler.h"
#include "engine/render_thread.h"
#include "engine/renderer_sync.h"
#include "engine/scene_registry.h"
#include "support/context_fixture.h"
#include "support/gradient_scene.h"
#include "support/render_test_hub.h"
#include "util/channel.h"
#include "vulkan/capture_frame.h"
#include "vulkan/capture_readback.h"
#include "vulkan/vulkan_context.h"

namespace core::vulkan {
namespace {

using namespace std::chrono_literals;
using engine::msg::CaptureFrame;

constexpr ViewRect kRect{0, 0, 640, 480};
constexpr ViewRect kNoInsets{0, 0, 0, 0};
constexpr std::uint64_t kFrameBytes = 640ull * 480 * 4;

float srgb_encode(float c) {
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// The gradient's green rises from the top row to the bottom one; its alpha is 1 everywhere.
::testing::AssertionResult shows_gradient(const CaptureFrame& frame) {
    const std::size_t green = 1;
    const std::size_t alpha = 3;
    const auto bytes = frame.frame->bytes();
    for (float v : {0.1f, 0.3f, 0.5f, 0.7f, 0.9f}) {
        const auto y = static_cast<std::size_t>(v * static_cast<float>(frame.height));
        const std::size_t x = frame.width / 2;
        const std::uint8_t* pixel = bytes.data() + (y * frame.width + x) * 4;
        const float linear = (static_cast<float>(y) + 0.5f) / static_cast<float>(frame.height);
        const float want = 255.0f * (frame.srgb ? srgb_encode(linear) : linear);
        if (std::fabs(static_cast<float>(pixel[green]) - want) > 3.0f || pixel[alpha] != 255) {
            return ::testing::AssertionFailure()
                   << "row " << y << ": green " << int{pixel[green]} << " (want " << want
                   << "), alpha " << int{pixel[alpha]};
        }
    }
    return ::testing::AssertionSuccess();
}

// The context drawing the gradient scene, and the read-back thread that turns its captures
// into CaptureFrame messages on the hub's main end.
class CaptureContextDisplayTest : public korvel_test::ContextFixture {
  protected:
    void SetUp() override {
        ContextFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        const korvel_test::GradientShaders shaders{embedded::test_shaders::gradient_vert.bytes(),
                                                   embedded::test_shaders::gradient_frag.bytes()};
        {
            auto scenes = registry->write();
            scene_id = korvel_test::add_gradient_scene(*scenes, shaders, kRect[2], kRect[3]);
            scenes->order = {scene_id};
        }
        {
            auto state = engine::write_shared(*shared);
            state->viewport = state->render_rect = state->scene_viewport = kRect;
            state->active_scene_ids = {scene_id};
        }
        // The copies share their colour targets with the frames around them.
        sync_validation = std::make_unique<korvel_test::ScopedEnv>(
            "VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT");
        auto created =
            VulkanContext::create(window(), kRect, kRect, VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR,
                                  core::vulkan::current_renderer_settings(),
                                  core::vulkan::process_preview_registry(), hooks());
        ASSERT_TRUE(created.ok()) << created.error().name();
        context = std::move(created).value();
        watch(*context);
        apply(engine::EngineMessage(engine::msg::ActiveScenes{{scene_id}}));

        auto [pending_tx, pending_rx] = util::make_channel<PendingCapture>();
        auto [returned_tx, returned_rx] = util::make_channel<std::uint64_t>();
        pending = std::move(pending_tx);
        returned = std::move(returned_rx);
        readback = std::thread([captures = std::move(pending_rx), slots = std::move(returned_tx),
                                hub = hubs.hub]() mutable {
            capture_readback_loop(std::move(captures), std::move(slots),
                                  engine::send_captures_to_main(std::move(hub)));
        });
    }

    void TearDown() override {
        pending = {};
        if (readback.joinable()) {
            readback.join();
        }
        held.clear();
        (void)hubs.drain(hubs.main);
        if (context) {
            std::weak_ptr<Device> device = context->device();
            context.reset();
            EXPECT_TRUE(device.expired()) << "a GPU object outlived the context";
        }
        sync_validation.reset();
        ContextFixture::TearDown();
    }

    void apply(const engine::EngineMessage& message) {
        engine::handle_render_message(message, *hubs.hub, context, *shared);
    }

    // One update step's render messages, then one frame.
    util::Result<VkResult> frame() {
        engine::synchronise_renderer(sync, *registry, *hubs.hub, std::nullopt);
        for (auto next = hubs.render.try_recv(); next.ok(); next = hubs.render.try_recv()) {
            apply(**next.value);
        }
        (void)hubs.drain(hubs.update);
        const auto state = engine::read_shared(*shared);
        return context->draw_frame(state->active_scene_ids, state->viewport, state->render_rect,
                                   kNoInsets);
    }

    // Frames until the quad is a render object and has been drawn once.
    void draw_the_quad() {
        const std::uint64_t quad = engine::object_id(scene_id, 0);
        for (int i = 0; i < 600; ++i) {
            ASSERT_TRUE(frame().ok());
            if (context->render_objects().read()->contains(quad)) {
                ASSERT_TRUE(frame().ok());
                return;
            }
            std::this_thread::sleep_for(5ms);
        }
        FAIL() << "the gradient quad never became a render object";
    }

    // A frame, then its capture handed to the read-back thread, as the render thread does.
    std::optional<std::uint64_t> draw_and_capture() {
        EXPECT_TRUE(frame().ok());
        take_returned_slots();
        auto captured = context->capture_frame();
        EXPECT_TRUE(captured.ok()) << captured.error().name();
        if (!captured.ok() || !captured.value()) {
            return std::nullopt;
        }
        const std::uint64_t slot = captured.value()->slot;
        pending.send(std::move(*captured.value()));
        return slot;
    }

    void take_returned_slots() {
        for (auto next = returned.try_recv(); next.ok(); next = returned.try_recv()) {
            context->release_capture_slot(*next.value);
        }
    }

    // The next CaptureFrame that reaches the main end (thirty seconds at most).
    std::optional<CaptureFrame> next_capture() {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto next = hubs.main.recv_timeout(50ms);
            if (!next.ok()) {
                continue;
            }
            if (const auto* frame = (*next.value)->get_if<CaptureFrame>()) {
                return *frame;
            }
        }
        return std::nullopt;
    }

    // Draws and captures one frame and keeps it; false when no frame came back.
    bool capture_and_hold() {
        if (!draw_and_capture()) {
            return false;
        }
        auto frame = next_capture();
        if (!frame) {
            return false;
        }
        held.push_back(std::move(*frame));
        return true;
    }

    void release_slot(std::uint64_t slot) {
        std::erase_if(held, [&](const CaptureFrame& f) { return f.frame->slot() == slot; });
    }

    korvel_test::RenderTestHub hubs;
    engine::SharedEngineState shared = engine::make_engine_shared();
    engine::SharedSceneRegistry registry = engine::make_scene_registry();
    engine::RendererSyncState sync;
    engine::ContextSlot context;
    std::uint64_t scene_id = 0;
    util::Sender<PendingCapture> pending;
    util::Receiver<std::uint64_t> returned;
    std::thread readback;
    std::vector<CaptureFrame> held;
    std::unique_ptr<korvel_test::ScopedEnv> sync_validation;
};

TEST_F(CaptureContextDisplayTest, NothingIsCapturedBeforeTheFirstFrame) {
    auto captured = context->capture_frame();
    ASSERT_TRUE(captured.ok());
    EXPECT_FALSE(captured.value().has_value());
    EXPECT_TRUE(context->frame_captures().slots().empty());
}

TEST_F(CaptureContextDisplayTest, APresentedFrameComesBackWithItsSizeFormatAndPixels) {
    draw_the_quad();
    ASSERT_EQ(draw_and_capture(), 3u) << "the last slot is taken first";
    ASSERT_EQ(context->frame_captures().slots().size(), MAX_CAPTURES_IN_FLIGHT);
    for (const CaptureSlot& slot : context->frame_captures().slots()) {
        EXPECT_EQ(slot.size, kFrameBytes);
    }
    EXPECT_EQ(context->frame_captures().free_slots(), (std::vector<std::uint64_t>{0, 1, 2}));

    const std::optional<CaptureFrame> frame = next_capture();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->width, 640u);
    EXPECT_EQ(frame->height, 480u);
    EXPECT_EQ(frame->frame->length(), kFrameBytes);
    EXPECT_EQ(frame->frame->slot(), 3u);
    const CaptureFormat format = capture_format(context->swapchain()->format().format);
    EXPECT_EQ(frame->bgra, format.is_bgra);
    EXPECT_EQ(frame->srgb, format.is_srgb);
    // Either way green is the second byte of a pixel.
    EXPECT_TRUE(shows_gradient(*frame));
}

TEST_F(CaptureContextDisplayTest, FourHeldFramesStopCapturesUntilOneIsReleased) {
    draw_the_quad();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(capture_and_hold()) << "capture " << i;
    }
    std::vector<std::uint64_t> slots;
    for (const CaptureFrame& f : held) {
        slots.push_back(f.frame->slot());
    }
    EXPECT_EQ(slots, (std::vector<std::uint64_t>{3, 2, 1, 0}));

    // The frame loop goes on; there is no fifth slot to capture into.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(draw_and_capture(), std::nullopt);
    }
    EXPECT_EQ(context->frame_captures().slots().size(), MAX_CAPTURES_IN_FLIGHT);
    EXPECT_TRUE(context->frame_captures().free_slots().empty());

    // An index that comes back while its slot's frame is held (from a frame of an older
    // context) frees nothing.
    context->release_capture_slot(1);
    EXPECT_TRUE(context->frame_captures().free_slots().empty());

    // Released, slot 1 is free again at the next frame, and taken by the next capture.
    release_slot(1);
    EXPECT_EQ(draw_and_capture(), 1u);
    // The next frame begins only once that copy has finished.
    ASSERT_TRUE(frame().ok());
    const Device& device = *context->device();
    const VkFence copied = context->frame_captures().slots()[1].fence->handle();
    EXPECT_EQ(device.fns().vkWaitForFences(device.handle(), 1, &copied, VK_TRUE, 0), VK_SUCCESS);
    auto frame = next_capture();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->frame->slot(), 1u);
    EXPECT_TRUE(shows_gradient(*frame));
    // The frames held all along still show what was copied into them.
    for (const CaptureFrame& f : held) {
        EXPECT_TRUE(shows_gradient(f)) << "slot " << f.frame->slot();
    }
}

TEST_F(CaptureContextDisplayTest, ANewRenderSizeWaitsUntilTheHeldFramesAreReleased) {
    draw_the_quad();
    ASSERT_TRUE(capture_and_hold());
    ASSERT_TRUE(capture_and_hold());

    constexpr ViewRect kHalf{0, 0, 320, 240};
    engine::write_shared(*shared)->render_rect = kHalf;
    ASSERT_TRUE(
        context->recreate_swapchain(kRect, kHalf, VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR).ok());
    // Nothing has been drawn into the new colour targets yet.
    auto undrawn = context->capture_frame();
    ASSERT_TRUE(undrawn.ok());
    EXPECT_FALSE(undrawn.value().has_value());
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(frame().ok());
        auto captured = context->capture_frame();
        ASSERT_FALSE(captured.ok());
        EXPECT_EQ(captured.error(), util::Error::text("capture slots busy during resize"));
    }
    for (const CaptureFrame& f : held) {
        EXPECT_TRUE(shows_gradient(f)) << "a held frame of the old size";
    }

    held.clear();
    ASSERT_EQ(draw_and_capture(), 3u) << "rebuilt slots start over";
    for (const CaptureSlot& slot : context->frame_captures().slots()) {
        EXPECT_EQ(slot.size, 320u * 240u * 4u);
    }
    auto frame = next_capture();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->width, 320u);
    EXPECT_EQ(frame->height, 240u);
    EXPECT_EQ(frame->frame->length(), 320u * 240u * 4u);
    EXPECT_TRUE(shows_gradient(*frame));
}

TEST_F(CaptureContextDisplayTest, AFrameHeldPastTheContextStaysReadable) {
    draw_the_quad();
    ASSERT_TRUE(capture_and_hold());
    const std::vector<std::uint8_t> copied(held.front().frame->bytes().begin(),
                                           held.front().frame->bytes().end());

    std::weak_ptr<Device> device = context->device();
    pending = {};
    readback.join();
    context.reset();
    EXPECT_FALSE(device.expired()) << "the held frame keeps its memory";
    EXPECT_TRUE(std::equal(copied.begin(), copied.end(), held.front().frame->bytes().begin(),
                           held.front().frame->bytes().end()));

    // Nobody takes slots back any more: the release is still harmless.
    returned = {};
    held.clear();
    EXPECT_TRUE(device.expired()) << "the last frame took the device with it";
}

}  // namespace
}  // namespace core::vulkan
