// A scene drawn over the whole window hides the panel it lies on, and the renderer leaves the
// hidden draw out: each frame here is drawn once with the scene pipelines' opaque_quad promise
// and once without it, and the pictures must not differ in any pixel.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/panel.h"
#include "base/ui_node.h"
#include "engine/camera_orthographic.h"
#include "engine/offscreen_description.h"
#include "engine/scene.h"
#include "scenes/fireflies.h"
#include "scenes/korvel_logo.h"
#include "scenes/noise.h"
#include "scenes/scene_builders.h"
#include "support/context_fixture.h"
#include "support/frame_readback.h"
#include "vulkan/pipeline_builder.h"

namespace {

using core::base::Rect;
using core::engine::Scene;
using korvel_test::FramePixels;

constexpr float kWidth = 640.0f;
constexpr float kHeight = 480.0f;
constexpr core::base::Rgba kPanelColor = {1.0f, 0.0f, 1.0f, 1.0f};

core::base::UiNode node_at(Rect rect) {
    core::base::UiNode node;
    node.layout_rect = rect;
    node.visual_rect = rect;
    node.clip_rect = rect;
    node.has_area = true;
    return node;
}

struct CoverCase {
    const char* name;
    // Builds the scene's widgets over the panel and updates them for `rect`.
    std::function<void(Scene&, Rect)> build;
    Rect rect;
    // Applied to the model matrix of every entity drawn with a scene quad pipeline.
    glm::mat4 tweak{1.0f};
    bool panel_shows;  // somewhere in the frame
};

void PrintTo(const CoverCase& c, std::ostream* os) {
    *os << c.name;
}

template <class Widget>
void update(Scene& scene, Widget widget, Rect rect) {
    widget.update(scene, node_at(rect));
}

const std::vector<CoverCase>& cases() {
    static const std::vector<CoverCase> all = {
        {"Covered",
         [](Scene& s, Rect r) { update(s, drelvane::build_tiles(s), r); },
         {0, 0, kWidth, kHeight},
         glm::mat4(1.0f),
         false},
        // Sprites blended after the opaque background still draw.
        {"CoveredWithSpritesAbove",
         [](Scene& s, Rect r) { update(s, drelvane::build_fireflies(s), r); },
         {0, 0, kWidth, kHeight},
         glm::mat4(1.0f),
         false},
        {"OneColumnUncovered",
         [](Scene& s, Rect r) { update(s, drelvane::build_tiles(s), r); },
         {1, 0, kWidth - 1, kHeight},
         glm::mat4(1.0f),
         true},
        {"OneRowUncovered",
         [](Scene& s, Rect r) { update(s, drelvane::build_tiles(s), r); },
         {0, 0, kWidth, kHeight - 1},
         glm::mat4(1.0f),
         true},
        // Mirrored, the quad faces away and is culled.
        {"Culled",
         [](Scene& s, Rect r) { update(s, drelvane::build_tiles(s), r); },
         {0, 0, kWidth, kHeight},
         glm::translate(glm::mat4(1.0f), {kWidth, 0, 0}) * glm::scale(glm::mat4(1.0f), {-1, 1, 1}),
         true},
        // Beyond the camera's depth range the quad is clipped away.
        {"OutsideDepthRange",
         [](Scene& s, Rect r) { update(s, drelvane::build_tiles(s), r); },
         {0, 0, kWidth, kHeight},
         glm::translate(glm::mat4(1.0f), {0, 0, 5}),
         true},
        // Blended, so never a cover, and partial.
        {"Translucent",
         [](Scene& s, Rect r) { update(s, drelvane::build_logo(s), r); },
         {256, 160, 128, 160},
         glm::mat4(1.0f),
         true},
    };
    return all;
}

class SceneCoverDisplayTest : public korvel_test::ContextFixture,
                              public ::testing::WithParamInterface<CoverCase> {
  protected:
    // The panel and the case's scene as the renderer is handed them. Built once for both
    // frames: the fireflies are placed at random.
    static core::vulkan::OffscreenSceneDesc describe(const CoverCase& c) {
        Scene scene(1, core::engine::CameraOrthographic(0.0f, 0.0f, kWidth, kHeight, -1.0f, 1.0f,
                                                        0.0f, true));
        scene.viewport_rect = {0, 0, kWidth, kHeight};
        core::base::Panel panel(scene);
        panel.set_color_at_once(0, kPanelColor);
        panel.update(scene, node_at({0, 0, kWidth, kHeight}));
        c.build(scene, c.rect);
        return core::engine::offscreen_description(scene);
    }

    struct Drawn {
        FramePixels frame;
        bool hidden_draws = false;  // some object hides the draws before it
    };

    // Draws `desc` as scene `scene_id` of the context, its scene quad pipelines with the
    // promise or without it, and reads the frame back.
    Drawn draw(const core::vulkan::OffscreenSceneDesc& desc, std::uint64_t scene_id, bool promise) {
        const CoverCase& c = GetParam();
        core::vulkan::VulkanContext& context = ctx();
        const std::string suffix = promise ? "" : "_without_promise";
        for (const auto& [name, pipeline] : desc.pipelines) {
            core::vulkan::PipelineDesc copy = pipeline.clone().with_name(name + suffix);
            copy.opaque_quad = copy.opaque_quad && promise;
            auto built = core::vulkan::build_pipeline(context.build_context(), copy);
            EXPECT_TRUE(built.ok()) << name;
            if (built.ok()) {
                context.pipelines().install(copy.name, std::move(built).value());
            }
        }
        core::vulkan::FrameUboBytes frame{};
        std::memcpy(frame.data(), &desc.view, sizeof(desc.view));
        std::memcpy(frame.data() + sizeof(desc.view), &desc.projection, sizeof(desc.projection));
        context.scene_frames().set_frame_uniforms(scene_id, frame);

        std::uint32_t entity = 0;
        for (const core::vulkan::OffscreenEntity& e : desc.entities) {
            const core::vulkan::OffscreenMesh& mesh = desc.meshes.at(e.mesh);
            core::vulkan::RenderObjectDesc object;
            object.id = (scene_id << 32) | entity++;
            object.pipeline = e.pipeline + suffix;
            glm::mat4 model = e.model;
            if (desc.pipelines.at(e.pipeline).cull_mode == VK_CULL_MODE_FRONT_BIT &&
                !desc.pipelines.at(e.pipeline).alpha_blend) {
                model = c.tweak * model;
            }
            std::vector<std::uint8_t> uniforms(sizeof(model));
            std::memcpy(uniforms.data(), &model, sizeof(model));
            uniforms.insert(uniforms.end(), e.uniforms.begin(), e.uniforms.end());
            object.uniforms = std::move(uniforms);
            object.texture_name = e.texture;
            object.vertices = mesh.vertices;
            object.indices = mesh.indices;
            object.vertex_count = mesh.vertex_count;
            object.vertex_stride = std::uint32_t(mesh.vertices->size() / mesh.vertex_count);
            if (e.instances) {
                object.instances = std::make_shared<const std::vector<std::uint8_t>>(*e.instances);
            }
            object.instance_count = e.instance_count;
            object.visible = e.visible;
            object.casts_shadow = false;
            const auto created = context.render_objects().create_render_object(std::move(object));
            EXPECT_TRUE(created.ok()) << created.error().name();
        }
        Drawn out;
        {
            auto objects = context.render_objects().read();
            for (const auto& [id, object] : *objects) {
                if (core::vulkan::object_owner(id) == scene_id &&
                    context.hides_earlier_draws(&object,
                                                &context.pipelines().at(object.pipeline_name),
                                                scene_id, {640, 480})) {
                    out.hidden_draws = true;
                }
            }
        }
        const core::vulkan::ViewRect view{0, 0, kWidth, kHeight};
        const auto drawn = context.draw_frame({scene_id}, view, view, {0, 0, 0, 0});
        EXPECT_TRUE(drawn.ok());
        out.frame = korvel_test::read_last_frame(context);
        return out;
    }
};

bool shows_panel(const FramePixels& frame) {
    // B, G, R, A: the panel's magenta.
    for (std::size_t i = 0; i + 3 < frame.bytes.size(); i += 4) {
        if (frame.bytes[i] == 255 && frame.bytes[i + 1] == 0 && frame.bytes[i + 2] == 255) {
            return true;
        }
    }
    return false;
}

TEST_P(SceneCoverDisplayTest, LeavingOutHiddenDrawsChangesNoPixel) {
    drelvane::create_noise_texture();
    make_context();
    ASSERT_FALSE(HasFatalFailure());
    const core::vulkan::OffscreenSceneDesc desc = describe(GetParam());
    const Drawn promised = draw(desc, 1, true);
    const Drawn unpromised = draw(desc, 2, false);
    // Only a scene over the whole window leaves draws out; without the promise none does.
    EXPECT_EQ(promised.hidden_draws, !GetParam().panel_shows);
    EXPECT_FALSE(unpromised.hidden_draws);
    const FramePixels& with = promised.frame;
    const FramePixels& without = unpromised.frame;
    ASSERT_EQ(with.bytes.size(), std::size_t(kWidth * kHeight * 4));
    ASSERT_EQ(with.bytes.size(), without.bytes.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < with.bytes.size(); ++i) {
        differing += with.bytes[i] != without.bytes[i] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(shows_panel(without), GetParam().panel_shows);
}

INSTANTIATE_TEST_SUITE_P(Cases, SceneCoverDisplayTest, ::testing::ValuesIn(cases()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
