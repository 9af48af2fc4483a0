// The render messages that draw offscreen: what they send back and what they log.

#include "engine/render_message_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/scene_snapshot.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "support/engine_log_capture.h"
#include "support/offscreen_test_scene.h"
#include "support/render_handler_fixture.h"
#include "vulkan/pipeline_builder.h"
#include "vulkan/vulkan_context.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace core::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One opaque red quad. The scene is moved to the heap because the snapshot is built from a
// unique_ptr.
SceneSnapshot quad_snapshot() {
    Scene scene = korvel_test::quad_scene();
    korvel_test::add_quad(scene, korvel_test::TintBlock{{1.0f, 0.0f, 0.0f, 1.0f}, {}});
    return SceneSnapshot(std::make_unique<Scene>(std::move(scene)));
}

class OffscreenMessagesTest : public korvel_test::RenderHandlerFixture {
  protected:
    void SetUp() override {
        RenderHandlerFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so it has to be
        // checked here before going on.
        if (HasFatalFailure()) {
            return;
        }
        // The process id keeps test processes running at the same time apart; the folder is
        // emptied first in case an earlier process with the same id left files.
        dir = platform::temp_dir() /
              ("korvel_offscreen_messages_" + std::to_string(platform::process_id()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // The kept messages can hold textures, so they are let go while the fixture's context
        // still stands.
        received.clear();
        RenderHandlerFixture::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // The messages waiting for the main thread, kept so their textures can be looked at.
    std::vector<std::string> drain_main() {
        std::vector<std::string> names;
        // Ends at the first receive that is not ok, which is how an empty queue shows itself.
        // Names come back in arrival order, and each call reports only what arrived since the last
        // one.
        for (auto next = hubs.main.try_recv(); next.ok(); next = hubs.main.try_recv()) {
            names.emplace_back((*next.value)->name());
            received.push_back(*next.value);
        }
        return names;
    }

    // Call drain_main first: back() needs at least one kept message. std::get throws if the newest
    // message is of another type, so a wrong M fails the test.
    template <class M>
    const M& last_received() {
        return std::get<M>(received.back()->value);
    }

    korvel_test::LogCapture log;
    std::filesystem::path dir;
    std::vector<SharedMessage> received;
};

TEST_F(OffscreenMessagesTest, RenderOffscreenSavesBindsAndAnnouncesTheTexture) {
    msg::RenderOffscreen request;
    request.scene = quad_snapshot();
    request.output_path = dir / "offscreen.png";
    request.rect = {0.0f, 0.0f, 24.0f, 12.0f};
    request.texture_name = "offscreen_result";
    request.object_id = 77;  // not created yet: the texture waits for it
    EXPECT_TRUE(handle(request));

    EXPECT_THAT(drain_main(), ElementsAre("TextureReady"));
    const auto& ready = last_received<msg::TextureReady>();
    EXPECT_EQ(ready.name, "offscreen_result");
    ASSERT_NE(ready.texture, nullptr);
    EXPECT_EQ(ready.texture->desc().width, 24u);
    EXPECT_EQ(ready.texture->desc().height, 12u);
    // Object 77 does not exist, so the texture is parked under its id. It must be the same texture
    // that was announced, not a second copy.
    ASSERT_TRUE(context->render_objects().pending_textures().contains(77));
    EXPECT_EQ(context->render_objects().pending_textures().at(77), ready.texture);
    EXPECT_TRUE(std::filesystem::exists(dir / "offscreen.png"));
    EXPECT_FALSE(log.contains("Failed"));
}

TEST_F(OffscreenMessagesTest, RenderOffscreenThatCannotBindStillAnnouncesTheTexture) {
    // An object whose pipeline has gone refuses a new texture.
    auto pipeline = vulkan::build_pipeline(context->build_context(), korvel_test::tint_pipeline());
    ASSERT_TRUE(pipeline.ok()) << pipeline.error().name();
    context->pipelines().install(korvel_test::kTintPipeline, std::move(pipeline).value());
    vulkan::RenderObjectDesc desc;
    desc.id = 5;
    desc.pipeline = korvel_test::kTintPipeline;
    // 80 bytes for four vertices, 20 bytes each.
    desc.vertices = std::make_shared<const std::vector<std::uint8_t>>(80, std::uint8_t{0});
    desc.vertex_count = 4;
    desc.instance_count = 1;
    desc.uniforms = std::vector<std::uint8_t>(96, 0);
    desc.casts_shadow = false;
    ASSERT_TRUE(context->render_objects().create_render_object(desc).ok());
    // The order matters: the object is created while its pipeline is installed, and only then is
    // the pipeline removed. That leaves object 5 in place but unable to take the texture.
    context->destroy_pipeline(korvel_test::kTintPipeline);

    msg::RenderOffscreen request;
    request.scene = quad_snapshot();
    request.rect = {0.0f, 0.0f, 8.0f, 8.0f};
    request.texture_name = "unbound";
    request.object_id = 5;
    // Handling still returns true: the failed bind is only logged, and the texture is announced as
    // usual.
    EXPECT_TRUE(handle(request));
    EXPECT_TRUE(log.contains("Failed to auto-bind offscreen texture: \"Pipeline not found\""));
    EXPECT_THAT(drain_main(), ElementsAre("TextureReady"));
    EXPECT_EQ(last_received<msg::TextureReady>().name, "unbound");
}

TEST_F(OffscreenMessagesTest, FailedRenderOffscreenOnlyLogs) {
    msg::RenderOffscreen request;
    request.scene = quad_snapshot();
    // Zero width with a valid height makes the image creation itself fail, and the log line below
    // carries that size as 0x8x1.
    request.rect = {0.0f, 0.0f, 0.0f, 8.0f};
    request.texture_name = "never";
    EXPECT_TRUE(handle(request));
    EXPECT_TRUE(log.contains("Failed offscreen render: Image size 0x8x1 has no texels"));
    EXPECT_THAT(drain_main(), IsEmpty());
}

TEST_F(OffscreenMessagesTest, CaptureSceneAnnouncesThePathWhetherOrNotItWasSaved) {
    struct Case {
        const char* what;
        std::filesystem::path path;
        bool saved;
    };
    const Case cases[] = {
        {"saved", dir / "capture.png", true},
        {"folder missing", dir / "missing" / "capture.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        msg::CaptureScene request;
        request.scene = quad_snapshot();
        request.output_path = c.path;
        request.rect = {0.0f, 0.0f, 8.0f, 8.0f};
        request.save_rgb = true;
        EXPECT_TRUE(handle(request));
        // Draining in each pass leaves the queue empty for the next, so exactly one message is
        // expected every time. It is sent for the failed save as well, so a receiver cannot take
        // it as proof that the file exists.
        EXPECT_THAT(drain_main(), ElementsAre("CaptureSaved"));
        EXPECT_EQ(last_received<msg::CaptureSaved>().path, c.path);
        EXPECT_EQ(std::filesystem::exists(c.path), c.saved);
        // The log is shared by both passes, but the path in the text differs, so a line from one
        // case cannot satisfy the other.
        EXPECT_EQ(log.contains("Failed to capture scene to " + c.path.string() + ": "), !c.saved);
    }
}

}  // namespace
}  // namespace core::engine
