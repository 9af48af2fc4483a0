#include "support/color_quad.h"
#include "support/context_fixture.h"
#include "support/embedded_bytes.h"
#include "support/frame_readback.h"
#include "support/frame_sets.h"

#include <gtest/gtest.h>

#include "embedded/test_shaders.h"
#include "vulkan/descriptor_set.h"
#include "vulkan/pipeline_builder.h"
#include "vulkan/records/vertex_layouts.h"
#include "vulkan/render_target_registry.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) must not reach the headers above.
#include <X11/Xlib.h>

namespace {

using core::vulkan::PipelineDesc;
using core::vulkan::RenderTargetSpec;
using core::vulkan::ViewRect;
using core::vulkan::VulkanContext;

constexpr ViewRect kViewport{0, 0, 640, 480};
constexpr ViewRect kNoInsets{0, 0, 0, 0};
constexpr const char* kPipeline = "previews_plain";
constexpr std::uint64_t kMainScene = 2;
constexpr std::uint64_t kPreviewScene = 5;

std::uint64_t object_id(std::uint64_t scene, std::uint32_t entity) {
    return (scene << 32) | entity;
}

using korvel_test::blob;

// Blue, green, red, alpha: the byte order of the B8G8R8A8 colour targets.
using korvel_test::Pixel;
constexpr Pixel kRed{0, 0, 255, 255};
constexpr Pixel kGreen{0, 255, 0, 255};
constexpr Pixel kBlue{255, 0, 0, 255};

class PreviewsDisplayTest : public korvel_test::ContextFixture {
  protected:
    void TearDown() override {
        // The registries are process-wide.
        core::vulkan::remove_preview_id(kPreviewScene);
        core::vulkan::remove_render_target(kPreviewScene);
        core::vulkan::set_targets_scrolling(false);
        core::vulkan::clear_ready_previews();
        ContextFixture::TearDown();
    }

    void install_pipeline(const char* name = kPipeline) {
        PipelineDesc desc =
            PipelineDesc::create(name)
                .with_shaders(blob(embedded::test_shaders::frame_color_vert),
                              blob(embedded::test_shaders::frame_color_frag))
                .with_vertex_input(core::vulkan::VertexPosColor::binding_description(0),
                                   core::vulkan::VertexPosColor::attribute_descriptions(0, 0, 1))
                .with_set_layout(0, {});
        desc.cull_mode = VK_CULL_MODE_NONE;
        auto built = core::vulkan::build_pipeline(ctx().build_context(), desc);
        ASSERT_TRUE(built.ok()) << built.error().name();
        ctx().pipelines().install(desc.name, std::move(built).value());
    }

    void give_frame_sets(std::uint64_t scene) { korvel_test::give_frame_sets(ctx(), scene); }

    // A quad from the left edge to clip x `right`, full height, in one colour.
    void add_quad(std::uint64_t id, float right, std::array<float, 4> color,
                  const char* pipeline = kPipeline) {
        auto created = ctx().render_objects().create_render_object(
            korvel_test::color_quad(id, pipeline, right, color));
        ASSERT_TRUE(created.ok()) << created.error().name();
    }

    // The preview's blue half moves to a pipeline that is then removed: one drawable object
    // is left, so the preview never becomes ready.
    void leave_one_drawable_object() {
        constexpr const char* kRemoved = "previews_removed";
        install_pipeline(kRemoved);
        add_quad(object_id(kPreviewScene, 1), 0.0f, {0, 0, 1, 1}, kRemoved);
        ctx().destroy_pipeline(kRemoved);
    }

    // A red main scene over the whole window, and a preview scene whose picture is blue on
    // its left half and green on its right.
    void build_scenes() {
        install_pipeline();
        give_frame_sets(kMainScene);
        give_frame_sets(kPreviewScene);
        add_quad(object_id(kMainScene, 0), 1.0f, {1, 0, 0, 1});
        add_quad(object_id(kPreviewScene, 0), 1.0f, {0, 1, 0, 1});
        add_quad(object_id(kPreviewScene, 1), 0.0f, {0, 0, 1, 1});
    }

    void draw(const std::vector<std::uint64_t>& scenes, const ViewRect& render_rect = kViewport,
              const ViewRect& insets = kNoInsets) {
        auto result = ctx().draw_frame(scenes, kViewport, render_rect, insets);
        ASSERT_TRUE(result.ok()) << result.error().name();
        EXPECT_EQ(*result, VK_SUCCESS);
    }

    korvel_test::FramePixels read_target() { return korvel_test::read_last_frame(ctx()); }

    static RenderTargetSpec preview_spec(ViewRect rect) {
        RenderTargetSpec spec;
        spec.id = kPreviewScene;
        spec.rect = rect;
        spec.clip = kViewport;
        return spec;
    }
};

// The preview scene is active too (as the engine lists it), yet it shows only inside its
// rectangle: drawn into its own 200 x 100 target and copied there, never by the main pass.
TEST_F(PreviewsDisplayTest, PreviewShowsInItsRectangleAndNotInTheMainPass) {
    make_context();
    build_scenes();
    core::vulkan::add_preview_id(kPreviewScene);
    core::vulkan::set_render_target(preview_spec({100, 100, 200, 100}));

    draw({kMainScene, kPreviewScene});
    ASSERT_NE(ctx().preview_targets().target(kPreviewScene), nullptr);
    const core::vulkan::RenderTarget& target = *ctx().preview_targets().target(kPreviewScene);
    EXPECT_EQ(target.width(), 200u);
    EXPECT_EQ(target.height(), 100u);
    EXPECT_EQ(target.render_count, 1);
    EXPECT_TRUE(core::vulkan::is_preview_ready(kPreviewScene));

    auto frame = read_target();
    EXPECT_EQ(frame.at(50, 50), kRed);
    EXPECT_EQ(frame.at(150, 150), kBlue);
    EXPECT_EQ(frame.at(250, 150), kGreen);
    EXPECT_EQ(frame.at(350, 150), kRed);
    EXPECT_EQ(frame.at(150, 250), kRed);

    // Half of it outside the clip, and a hole cut out of it: the main scene shows there. The
    // copies now come from a target left in transfer-source layout.
    RenderTargetSpec cut = preview_spec({100, 100, 200, 100});
    cut.clip = {0, 0, 640, 150};
    cut.exclusions[0] = {230, 110, 40, 20};
    core::vulkan::set_render_target(cut);
    for (int i = 0; i < 3; ++i) {
        draw({kMainScene, kPreviewScene});
    }
    EXPECT_EQ(ctx().preview_targets().target(kPreviewScene)->render_count, 4);
    frame = read_target();
    EXPECT_EQ(frame.at(150, 120), kBlue);
    EXPECT_EQ(frame.at(250, 140), kGreen);
    EXPECT_EQ(frame.at(250, 120), kRed);  // in the hole
    EXPECT_EQ(frame.at(150, 170), kRed);  // clipped
}

// A context given its own registry takes the specs, the preview-only scenes and the
// scrolling flag from it and reports readiness to it; the process-wide one stays untouched.
TEST_F(PreviewsDisplayTest, FramesAskTheRegistryTheContextWasGiven) {
    struct StandIn final : core::vulkan::PreviewRegistry {
        std::vector<RenderTargetSpec> listed;
        bool scrolls = false;
        std::vector<std::uint64_t> ready;
        std::vector<RenderTargetSpec> specs() const override { return listed; }
        bool is_preview(std::uint64_t id) const override { return id == kPreviewScene; }
        bool scrolling() const override { return scrolls; }
        void mark_ready(std::uint64_t id) override { ready.push_back(id); }
    } registry;
    registry.listed = {preview_spec({100, 100, 200, 100})};
    preview_registry = &registry;
    make_context();
    build_scenes();

    // Not even listed as active: the registry's spec is enough to prepare the scene.
    draw({kMainScene});
    EXPECT_EQ(registry.ready, std::vector<std::uint64_t>{kPreviewScene});
    EXPECT_FALSE(core::vulkan::is_preview_ready(kPreviewScene));
    auto frame = read_target();
    EXPECT_EQ(frame.at(150, 150), kBlue);
    EXPECT_EQ(frame.at(350, 150), kRed);

    // Once drawn twice, a ready preview keeps its picture while the grid scrolls.
    draw({kMainScene});
    registry.scrolls = true;
    draw({kMainScene});
    EXPECT_EQ(ctx().preview_targets().target(kPreviewScene)->render_count, 2);
    EXPECT_EQ(read_target().at(250, 150), kGreen);
}

// Window pixels inside the insets map to the smaller render extent: with insets of 64 left
// and 48 top and half the content size, the rect at (164, 148) lands at (50, 50) in the
// colour target, 100 x 50 pixels.
TEST_F(PreviewsDisplayTest, CopiesFollowInsetsAndRenderScale) {
    constexpr ViewRect kHalf{0, 0, 288, 216};
    constexpr ViewRect kInsets{64, 48, 0, 0};
    make_context(kViewport, kHalf);
    build_scenes();
    core::vulkan::set_render_target(preview_spec({164, 148, 200, 100}));

    draw({kMainScene}, kHalf, kInsets);
    const auto frame = read_target();
    EXPECT_EQ(frame.at(52, 75), kBlue);
    EXPECT_EQ(frame.at(125, 75), kGreen);
    EXPECT_EQ(frame.at(155, 75), kRed);
    EXPECT_EQ(frame.at(75, 45), kRed);
    EXPECT_EQ(frame.at(75, 102), kRed);
}

// A preview with only one drawable object never becomes ready, so it is drawn on every frame,
// scrolling or not.
TEST_F(PreviewsDisplayTest, PreviewWithOneDrawableObjectIsNeverReady) {
    make_context();
    build_scenes();
    leave_one_drawable_object();
    core::vulkan::set_targets_scrolling(true);
    core::vulkan::set_render_target(preview_spec({0, 0, 64, 64}));
    for (int i = 0; i < 3; ++i) {
        draw({kMainScene});
        EXPECT_EQ(ctx().preview_targets().target(kPreviewScene)->render_count, 0);
    }
    EXPECT_FALSE(core::vulkan::is_preview_ready(kPreviewScene));
    EXPECT_EQ(read_target().at(32, 32), kGreen);
}

// Each frame draws the preview, copies it into the frame and copies the frame on, with one
// target for every frame in flight; synchronization validation watches the barriers between.
TEST_F(PreviewsDisplayTest, FramesInARowRedrawAndCopyOneTargetWithoutHazards) {
    korvel_test::ScopedEnv sync_validation(
        "VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT");
    make_context();
    build_scenes();
    leave_one_drawable_object();  // so drawn on every frame
    core::vulkan::set_render_target(preview_spec({100, 100, 200, 100}));
    for (int frame = 0; frame < 6; ++frame) {
        draw({kMainScene});
    }
    EXPECT_EQ(read_target().at(150, 150), kGreen);
}

// Targets are kept by size: a retired one serves another preview of that size only once no
// frame in flight can still use it, and a rotated display retires every target.
TEST_F(PreviewsDisplayTest, RetiredTargetsWaitInThePool) {
    make_context();
    VulkanContext& c = ctx();
    constexpr auto kIdentity = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    RenderTargetSpec first = preview_spec({0, 0, 120, 80});
    RenderTargetSpec second = first;
    second.id = 6;

    c.skip_to_frame(10);
    c.preview_targets().update_preview_targets({first}, kIdentity);
    ASSERT_EQ(c.preview_targets().target_count(), 1u);
    const VkImage pooled_image = c.preview_targets().target(kPreviewScene)->color().image();

    c.skip_to_frame(11);
    c.preview_targets().update_preview_targets({second}, kIdentity);
    ASSERT_EQ(c.preview_targets().pool().size(), 1u);
    EXPECT_EQ(c.preview_targets().pool()[0].retired_at, 11u);
    EXPECT_NE(c.preview_targets().target(6)->color().image(), pooled_image);

    c.skip_to_frame(15);  // settled now
    c.preview_targets().update_preview_targets({second, first}, kIdentity);
    EXPECT_TRUE(c.preview_targets().pool().empty());
    EXPECT_EQ(c.preview_targets().target(kPreviewScene)->color().image(), pooled_image);
    EXPECT_EQ(c.preview_targets().target(kPreviewScene)->render_count, 0);

    c.skip_to_frame(16);
    c.preview_targets().update_preview_targets({second, first},
                                               VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR);
    EXPECT_TRUE(c.preview_targets().empty());
    EXPECT_EQ(c.preview_targets().pool().size(), 2u);

    // A resized spec retires its target as well.
    c.skip_to_frame(30);
    RenderTargetSpec wider = first;
    wider.rect[2] = 121;
    c.preview_targets().update_preview_targets({wider}, kIdentity);
    EXPECT_EQ(c.preview_targets().target(kPreviewScene)->width(), 121u);
    EXPECT_EQ(c.preview_targets().pool().size(), 2u);
}

}  // namespace
