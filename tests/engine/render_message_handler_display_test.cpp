// The render messages that reach a real context.

#include "engine/render_message_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/font/shared_font.h"
#include "embedded/test_shaders.h"
#include "support/embedded_bytes.h"
#include "support/engine_log_capture.h"
#include "support/poison_lock.h"
#include "support/render_handler_fixture.h"
#include "vulkan/font_atlas_texture.h"
#include "vulkan/records/vertex_layouts.h"
#include "vulkan/vulkan_context.h"

namespace core::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Bytes = std::vector<std::uint8_t>;

using korvel_test::blob;

// Every pipeline made here has the same shaders and vertex input; only the name tells them apart.
vulkan::PipelineDesc test_pipeline(const std::string& name) {
    return vulkan::PipelineDesc::create(name)
        .with_shaders(blob(embedded::test_shaders::rthread_vert),
                      blob(embedded::test_shaders::rthread_frag))
        .with_vertex_input(vulkan::VertexPos::binding_description(0),
                           vulkan::VertexPos::attribute_descriptions(0, 0));
}

// The 36 zero bytes are 3 vertices of 12 bytes each. The pipeline is only named, so a name that
// was never registered can be passed on purpose.
vulkan::RenderObjectDesc triangle(std::uint64_t id, const std::string& pipeline) {
    vulkan::RenderObjectDesc desc;
    desc.id = id;
    desc.pipeline = pipeline;
    desc.vertices = std::make_shared<const Bytes>(36, std::uint8_t{0});
    desc.vertex_count = 3;
    desc.instance_count = 1;
    return desc;
}

class RenderMessageHandlerDisplayTest : public korvel_test::RenderHandlerFixture {
  protected:
    bool has_object(std::uint64_t id) {
        // The guard returned by read() lives until the function returns, so the lock is not held
        // while the next message is handled.
        auto objects = context->render_objects().read();
        return objects->contains(id);
    }

    bool pipeline_known(const std::string& name) {
        // A pipeline may still be building when handle returns, so either state counts as known.
        return context->has_pipeline(name) || context->pipelines().building(name);
    }

    korvel_test::LogCapture log;
};

TEST_F(RenderMessageHandlerDisplayTest, ShutdownInsideABatchStopsAfterThePipeline) {
    msg::Batch batch;
    // The order matters: the message before the shutdown must take effect and the one after it
    // must not.
    batch.messages = {msg::AddPipeline{test_pipeline("rthread_batch")}, msg::Shutdown{},
                      msg::CreateRenderObject{triangle(7, "rthread_batch")}};
    // The false from the inner Shutdown has to come out of the whole batch, as it is what ends the
    // render loop.
    EXPECT_FALSE(handle(batch));
    EXPECT_TRUE(pipeline_known("rthread_batch"));
    // Lets the build finish first, so an object that had only been waiting for its pipeline would
    // exist by now. The pending list is checked as well, to show that the create message was never
    // run.
    context->finish_pipeline_builds();
    EXPECT_FALSE(has_object(7));
    EXPECT_TRUE(context->render_objects().pending_objects().empty());
    EXPECT_TRUE(log.contains("Render thread shutting down."));
}

// The font atlas is rendered by the first Execute only: the second finds the slot filled.
TEST_F(RenderMessageHandlerDisplayTest, ExecuteWithAContextMakesItReadyAndRendersTheAtlasOnce) {
    // Starts from paused, so the false read later shows that Execute cleared it. The write guard
    // is a temporary and is released before handle needs the record.
    write_shared(*shared)->paused = true;
    EXPECT_TRUE(handle(msg::Execute{}));
    // Kept from the first Execute, so the comparison below shows that the second one did not
    // replace the atlas.
    const std::shared_ptr<vulkan::Texture> atlas = vulkan::font_atlas_texture();
    EXPECT_TRUE(handle(msg::Execute{}));
    auto state = read_shared(*shared);
    EXPECT_TRUE(state->render_ready);
    EXPECT_FALSE(state->paused);
    EXPECT_FALSE(log.contains("initializing context"));
    EXPECT_THAT(hubs.drain(hubs.main), IsEmpty());

    ASSERT_TRUE(atlas);
    EXPECT_EQ(vulkan::font_atlas_texture(), atlas);
    const std::shared_ptr<const base::Font> font = base::shared_font();
    // The atlas texture takes its size from the shared font and not from the window.
    EXPECT_EQ(atlas->desc().width, static_cast<std::uint32_t>(font->atlas_size[0]));
    EXPECT_EQ(atlas->desc().height, static_cast<std::uint32_t>(font->atlas_size[1]));
    const auto lines = log.lines();
    // Counts the lines, because a plain search would also pass if the atlas had been rendered
    // twice.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("Font atlas successfully rendered.") !=
                                       std::string::npos;
                            }),
              1);
}

// Without an atlas scene the context is made ready all the same and nothing is drawn.
TEST_F(RenderMessageHandlerDisplayTest, ExecuteWithoutAnAtlasSceneRendersNoAtlas) {
    write_shared(*shared)->font_atlas_scene = nullptr;
    EXPECT_TRUE(handle(msg::Execute{}));
    EXPECT_TRUE(read_shared(*shared)->render_ready);
    EXPECT_FALSE(vulkan::font_atlas_texture());
    EXPECT_FALSE(log.contains("Font atlas"));
}

TEST_F(RenderMessageHandlerDisplayTest, SceneDataIsStoredPerScene) {
    msg::SceneCamera camera;
    // glm matrices are stored by column, so column 3, row 0 is float 3 * 4 + 0 = 12 counted from
    // zero. The projection follows the view and starts at float 16.
    camera.view[3][0] = 2.0f;        // a translation, the 13th float
    camera.projection[0][0] = 3.0f;  // float 17
    camera.light_dir_intensity = {0.0f, -1.0f, 0.0f, 0.5f};
    camera.scene_id = 4;
    EXPECT_TRUE(handle(camera));
    ASSERT_NE(context->scene_frames().frame_uniforms(4), nullptr);
    // 16 floats of view, 16 of projection and 4 of light make 36. The light starts at 32, so its y
    // is float 33 and its w, the intensity, is float 35.
    float floats[36];
    std::memcpy(floats, context->scene_frames().frame_uniforms(4)->data(), sizeof floats);
    EXPECT_EQ(floats[12], 2.0f);
    EXPECT_EQ(floats[16], 3.0f);
    EXPECT_EQ(floats[33], -1.0f);
    EXPECT_EQ(floats[35], 0.5f);

    msg::SceneShadow shadow;
    shadow.shadow_uniforms[0] = 0xab;
    shadow.scene_id = 4;
    EXPECT_TRUE(handle(shadow));
    EXPECT_EQ((*context->scene_frames().shadow_uniforms(4))[0], 0xab);

    // No light for a scene that never had shadow data: nothing to remove, nothing logged.
    msg::SceneLight off;
    off.has_light = 0;
    off.scene_id = 5;
    EXPECT_TRUE(handle(off));
    EXPECT_EQ(context->scene_frames().shadow_light(5), nullptr);
    EXPECT_EQ(context->scene_frames().shadow_map(5), nullptr);

    // Scene 4 now gets a light, so that the same kind of "off" message as above has something to
    // remove this time.
    msg::SceneLight on;
    on.has_light = 1;
    on.light.map_size = 256;
    on.scene_id = 4;
    EXPECT_TRUE(handle(on));
    EXPECT_EQ(context->scene_frames().shadow_light(4)->map_size, 256u);
    off.scene_id = 4;
    EXPECT_TRUE(handle(off));
    EXPECT_EQ(context->scene_frames().shadow_light(4), nullptr);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(RenderMessageHandlerDisplayTest, UnusedShaderAndUnknownObjectOnlyLog) {
    // No pipeline in this test was built from these bytes, so the reload finds nothing to replace.
    // That is logged and the message still counts as handled.
    const auto unused = std::make_shared<const Bytes>(blob(embedded::test_shaders::rthread_vert));
    EXPECT_TRUE(handle(msg::ReloadShader{unused, unused}));
    EXPECT_THAT(log.lines(),
                ElementsAre("recompiled shader is not used by any registered pipeline"));
    EXPECT_THAT(hubs.drain(hubs.main), IsEmpty());

    EXPECT_TRUE(handle(msg::SetVisibility{99, false}));  // a debug line at most
    // Still the one line from the reload: an unknown object adds nothing to the captured log.
    EXPECT_EQ(log.lines().size(), 1u);
}

// Object messages whose operation fails are still handled, and each failure is logged with
// the operation and the object.
TEST_F(RenderMessageHandlerDisplayTest, FailedObjectOperationsAreLogged) {
    // Sent while the lock still works, so the failure comes from the missing pipeline and not from
    // the lock.
    EXPECT_TRUE(handle(msg::CreateRenderObject{triangle(9, "rthread_nowhere")}));
    EXPECT_THAT(log.lines(), ElementsAre("create_render_object failed for object 9: "
                                         "\"Pipeline not found\""));

    const auto bytes = std::make_shared<const Bytes>(64, std::uint8_t{0});
    // From here on each attempt to take the objects lock fails. Object 9 was never created, yet
    // the cases report "Lock failed", so the lock is tried before the object is looked up.
    korvel_test::poison(context->render_objects().objects_lock());
    const std::pair<EngineMessage, const char*> cases[] = {
        {msg::UpdateUniforms{Bytes(64, 0), 9}, "update_object_uniforms"},
        {msg::UpdateVertices{bytes, 9, 3}, "update_object_vertices"},
        {msg::UpdateIndices{bytes, 9, 3}, "update_object_indices"},
        {msg::UpdateInstances{bytes, 9, 1, 1}, "update_object_instances"},
    };
    for (const auto& [message, operation] : cases) {
        SCOPED_TRACE(operation);
        // A new capture for each case, so that exactly one line is expected and the lines of
        // earlier cases do not count.
        korvel_test::LogCapture failures;
        EXPECT_TRUE(handle(message));
        EXPECT_THAT(failures.lines(),
                    ElementsAre(std::string(operation) + " failed for object 9: \"Lock failed\""));
    }
}

TEST_F(RenderMessageHandlerDisplayTest, InitDropsTheOldContextBeforeMakingANewOne) {
    // Without a window source in the record the new context is deferred.
    EXPECT_TRUE(handle(msg::Init{}));
    // The old context is gone although no new one could be made; handle returns true all the same,
    // so the thread goes on without a context.
    EXPECT_EQ(context, nullptr);
    // The atlas has to go first: it is a texture of the old context and must not outlive it.
    EXPECT_TRUE(log.in_order({"Render thread: Font atlas cleared for context reset",
                              "Render thread: Old context dropped during Init",
                              "Render thread: Surface change deferred. No window handle."}));
    // Main gets an Execute even though the surface change was deferred.
    EXPECT_THAT(hubs.drain(hubs.main), ElementsAre("Execute"));
}

}  // namespace
}  // namespace core::engine
