// The built-in drawables on a real context, the way the engine gets them there: the update
// thread's synchronisation turns the scenes into render messages, the render thread's handler
// makes the pipelines and objects, and frames draw them. The fixture fails on any validation
// message, so the shaders' interfaces must match what the descriptions declare.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/debug_cube.h"
#include "engine/engine_shared.h"
#include "engine/quad_object.h"
#include "engine/render_message_handler.h"
#include "engine/renderer_sync.h"
#include "engine/scene_registry.h"
#include "engine/sky.h"
#include "support/context_fixture.h"
#include "support/frame_readback.h"
#include "support/render_test_hub.h"
#include "vulkan/buffer.h"
#include "vulkan/vulkan_context.h"

namespace core::engine {
namespace {

using namespace std::chrono_literals;
using vulkan::Device;
using vulkan::ViewRect;
using vulkan::VulkanContext;

constexpr ViewRect kViewport{0, 0, 640, 480};

// Blue, green, red, alpha: the byte order of the B8G8R8A8 colour targets.
using Pixel = std::array<std::uint8_t, 4>;
constexpr Pixel kRed{0, 0, 255, 255};
constexpr Pixel kGreen{0, 255, 0, 255};
constexpr Pixel kClear{0, 0, 0, 0};

Scene make_scene(std::uint64_t id) {
    // World units are pixels, y down; view depth -10..10 covers the cube.
    return Scene(id, CameraOrthographic(0.0f, 0.0f, 640.0f, 480.0f, -10.0f, 10.0f, 0.0f, true));
}

class BuiltinDrawablesDisplayTest : public korvel_test::ContextFixture {
  protected:
    void SetUp() override {
        ContextFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        auto created = VulkanContext::create(window(), kViewport, kViewport,
                                             VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR,
                                             core::vulkan::current_renderer_settings(),
                                             core::vulkan::process_preview_registry(), hooks());
        ASSERT_TRUE(created.ok()) << created.error().name();
        context = std::move(created).value();
        watch(*context);
    }

    void TearDown() override {
        if (context) {
            std::weak_ptr<Device> device = context->device();
            context.reset();
            EXPECT_TRUE(device.expired()) << "a GPU object outlived the context";
        }
        ContextFixture::TearDown();
    }

    SharedScene scene(std::uint64_t id) { return registry->read()->find(id); }

    // One pass of the update thread's synchronisation, then everything it sent handled as the
    // render thread would.
    void synchronise() {
        synchronise_renderer(sync, *registry, *hubs.hub, std::nullopt);
        for (auto next = hubs.render.try_recv(); next.ok(); next = hubs.render.try_recv()) {
            ASSERT_TRUE(handle_render_message(**next.value, *hubs.hub, context, *shared));
        }
    }

    void draw() {
        const auto drawn = context->draw_frame(active, kViewport, kViewport, {0, 0, 0, 0});
        ASSERT_TRUE(drawn.ok()) << drawn.error().name();
        EXPECT_EQ(*drawn, VK_SUCCESS);
    }

    // Frames until every object exists: pipelines build in the background, and objects that
    // wait for them are made when a frame installs them.
    void draw_until_objects(const std::vector<std::uint64_t>& ids) {
        const auto deadline = std::chrono::steady_clock::now() + 180s;
        for (;;) {
            draw();
            bool all = true;
            {
                auto objects = context->render_objects().read();
                for (const std::uint64_t id : ids) {
                    all = all && objects->contains(id);
                }
            }
            if (all) {
                break;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "objects never appeared";
            std::this_thread::sleep_for(10ms);
        }
        // Once more with every object in place.
        draw();
    }

    void read_target() {
        korvel_test::FramePixels frame = korvel_test::read_last_frame(*context);
        ASSERT_FALSE(frame.bytes.empty());
        pixels = std::move(frame.bytes);
        width = frame.width;
    }

    Pixel at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t{y} * width + x) * 4;
        return {pixels.at(i), pixels.at(i + 1), pixels.at(i + 2), pixels.at(i + 3)};
    }

    korvel_test::RenderTestHub hubs;
    ContextSlot context;
    SharedEngineState shared = make_engine_shared();
    SharedSceneRegistry registry = make_scene_registry();
    RendererSyncState sync;
    std::vector<std::uint64_t> active;
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
};

::testing::AssertionResult is_sky(const Pixel& p) {
    if (p[3] == 255 && p != Pixel{0, 0, 0, 255}) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "not sky: bgra " << int(p[0]) << " " << int(p[1]) << " "
                                         << int(p[2]) << " " << int(p[3]);
}

TEST_F(BuiltinDrawablesDisplayTest, SkyCubeAndQuadDrawAndFollowTheirUpdates) {
    // The sky fills what the cube leaves of the bottom scene. The quad goes into a scene of its
    // own on top: it tests no depth, and the sky, drawn last in its scene, would cover it.
    Scene bottom = make_scene(registry->write()->take_next_id());
    Scene top = make_scene(registry->write()->take_next_id());
    DebugCube cube = create_debug_cube(bottom, {160, 240, 0}, {60, 60, 1}, {1, 0, 0, 1});
    Sky sky = create_sky(bottom);
    const std::uint64_t quad = create_quad_object(top, {400, 180, 0}, {120, 120, 1}, {0, 1, 0, 1});
    const std::uint64_t bottom_id = bottom.id;
    const std::uint64_t top_id = top.id;
    {
        auto reg = registry->write();
        reg->insert(std::move(bottom));
        reg->insert(std::move(top));
        reg->order = {bottom_id, top_id};
    }
    active = {bottom_id, top_id};

    synchronise();
    ASSERT_NO_FATAL_FAILURE(
        draw_until_objects({object_id(bottom_id, cube.entity), object_id(bottom_id, sky.entity),
                            object_id(top_id, quad)}));
    ASSERT_NO_FATAL_FAILURE(read_target());

    EXPECT_EQ(at(160, 240), kRed);    // the cube's centre
    EXPECT_EQ(at(105, 190), kRed);    // just inside its corner: (100..220, 180..300)
    EXPECT_EQ(at(460, 240), kGreen);  // the quad: (400..520, 180..300)
    EXPECT_EQ(at(401, 181), kGreen);
    const std::pair<std::uint32_t, std::uint32_t> sky_points[] = {
        {20, 20}, {620, 20}, {320, 60}, {20, 460}, {620, 460}, {90, 240}, {530, 240}};
    for (const auto& [x, y] : sky_points) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        EXPECT_TRUE(is_sky(at(x, y)));
        EXPECT_NE(at(x, y), kClear);
    }
    // Below the horizon the sky is the warm horizon colour, dimmed.
    const Pixel low = at(620, 460);
    EXPECT_GT(low[2], low[0] + 20);

    // The handles' updates reach the objects with the next synchronisation.
    {
        auto s = scene(bottom_id)->write();
        cube.position = {320, 400, 0};
        cube.update_transform(*s);
        sky.horizon_color = {0.0f, 0.0f, 1.0f};
        ASSERT_TRUE(sky.update(*s));
    }
    synchronise();
    draw();
    ASSERT_NO_FATAL_FAILURE(read_target());
    EXPECT_EQ(at(320, 400), kRed);
    EXPECT_TRUE(is_sky(at(160, 240)));
    EXPECT_NE(at(160, 240), kRed);
    const Pixel blue_low = at(620, 460);
    EXPECT_GT(blue_low[0], blue_low[2] + 20);
    EXPECT_EQ(at(460, 240), kGreen);

    // Removing the quad lets the sky through where it was.
    {
        auto s = scene(top_id)->write();
        ASSERT_TRUE(remove_quad_object(quad, *s));
    }
    synchronise();
    draw();
    ASSERT_NO_FATAL_FAILURE(read_target());
    EXPECT_TRUE(is_sky(at(460, 240)));
    EXPECT_NE(at(460, 240), kGreen);
}

}  // namespace
}  // namespace core::engine
