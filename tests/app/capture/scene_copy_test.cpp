/*
 * Refits a copy of a laid-out scene to an image of another shape, and sends scroll containers to
 * either end of their content. The first test takes a snapshot of a built scene, fits the copy,
 * lays it out, and then compares it with the live scene id by id. The second fills nodes by hand,
 * so the numbers that bound the scrolling stand beside the expected offsets.
 */
#include "capture/scene_copy.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/panel.h"
#include "base/ui_manager.h"
#include "engine/camera_orthographic.h"
#include "scenes/scene_spawn.h"
#include "support/ui_test_hub.h"

namespace drelvane::capture {
namespace {

namespace msg = core::engine::msg;
using core::base::UiManager;

// A scene as spawn_scene makes it, laid out for a window of 200 x 100.
core::engine::Scene laid_out_scene(const core::engine::MessageHub& hub, SceneKind kind) {
    core::engine::Scene scene(1, app_scene_camera());
    scene.ui = std::make_unique<UiManager>();
    UiManager& ui = core::base::ui_manager(scene);
    // The root panel comes first because build_scene takes its id as the parent of what it builds.
    const std::uint64_t root =
        ui.spawn_widget(core::base::Panel(scene), std::nullopt, core::base::layout::Fill{});
    build_scene(scene, kind, root, core::base::layout::Fill{});
    msg::ViewportChanged viewport;
    // All four rectangles are the same here, and the aspect below has to agree with them: 200 /
    // 100 = 2.
    viewport.viewport = viewport.ui_viewport = viewport.render_rect =
        viewport.scene_viewport = {0.0f, 0.0f, 200.0f, 100.0f};
    viewport.aspect = 2.0f;
    scene.handle_message(hub, viewport);
    return scene;
}

TEST(SceneCopy, AFittedCopyPlacesItsContentOverTheWholeImage) {
    korvel_test::UiTestHub hub;
    for (const SceneKind kind : {SceneKind::Fire, SceneKind::Korvel, SceneKind::Fireflies}) {
        SCOPED_TRACE(debug_name(kind));
        core::engine::Scene scene = laid_out_scene(hub.hub, kind);
        core::engine::SceneSnapshot copy = core::engine::SceneSnapshot::copy_of(scene);
        // The factors differ on purpose: 400 / 200 doubles x while 50 / 100 halves y, so swapped
        // axes or one shared factor would fail below.
        fit_scene_copy(*copy, 200.0f, 100.0f, 400, 50);
        layout_scene_copy(hub.hub, *copy);

        const auto* camera =
            dynamic_cast<const core::engine::CameraOrthographic*>(copy->camera.get());
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->right - camera->left, 400.0f);
        EXPECT_EQ(camera->bottom - camera->top, 50.0f);
        // Every rectangle that filled the window fills the image; the live scene is untouched.
        const UiManager* fitted = core::base::find_ui_manager(*copy);
        const UiManager* live = core::base::find_ui_manager(scene);
        ASSERT_TRUE(fitted && live);
        int full = 0;
        for (const auto& [id, node] : live->nodes) {
            const core::base::Rect& was = node.visual_rect;
            const core::base::Rect& now = fitted->nodes.at(id).visual_rect;
            // A rectangle {20, 40, 100, 50} has to become {40, 20, 200, 25}. Both factors are
            // powers of two, so exact float comparison holds.
            EXPECT_EQ(now, (core::base::Rect{was.x * 2, was.y / 2, was.width * 2, was.height / 2}));
            full += was == core::base::Rect{0, 0, 200, 100};
        }
        // Guards against a loop that passes on empty or shrunken rectangles: at least two live
        // nodes must still span the whole window.
        EXPECT_GE(full, 2);
        int placed = 0;
        for (const auto& [id, entity] : scene.entities) {
            const auto& was = entity.transform;
            // Only entities scaled to the whole window are compared; those of other sizes are
            // passed over, and the count below makes sure that one was found.
            if (was.scale.x == 200.0f && was.scale.y == 100.0f) {
                const auto& now = copy->entities.at(id).transform;
                EXPECT_EQ(now.scale.x, 400.0f);
                EXPECT_EQ(now.scale.y, 50.0f);
                ++placed;
            }
        }
        EXPECT_GE(placed, 1);
    }
}

TEST(SceneCopy, ScrollingMovesEveryContainerToAnEndOfItsContent) {
    korvel_test::UiTestHub hub;
    core::engine::Scene scene(1, app_scene_camera());
    scene.ui = std::make_unique<UiManager>();
    UiManager& ui = core::base::ui_manager(scene);
    const struct {
        bool scrollable;
        // The far end is view minus content, 100 - 300 = -200, and stops at 0 when the content is
        // shorter than the view, as with 80 in 100.
        float content, view, offset;
    } cases[] = {
        {true, 300.0f, 100.0f, -200.0f},
        {true, 80.0f, 100.0f, 0.0f},  // nothing to scroll
        {false, 300.0f, 100.0f, -50.0f},
    };
    std::uint64_t id = 1;
    for (const auto& c : cases) {
        core::base::UiNode& node = ui.nodes[id];
        node.id = id++;
        node.scrollable = c.scrollable;
        node.content_size = {50.0f, c.content};
        node.layout_rect = {0.0f, 0.0f, 50.0f, c.view};
        // The start differs from both ends, so a container left untouched would fail, while the
        // third node has to keep exactly this value.
        node.scroll_offset.y = -50.0f;
    }
    scroll_containers(hub.hub, scene, true);
    id = 1;
    for (const auto& c : cases) {
        EXPECT_EQ(ui.nodes.at(id++).scroll_offset.y, c.offset);
    }
    // Back at the start; a node that is no container keeps its offset.
    scroll_containers(hub.hub, scene, false);
    EXPECT_EQ(ui.nodes.at(1).scroll_offset.y, 0.0f);
    EXPECT_EQ(ui.nodes.at(2).scroll_offset.y, 0.0f);
    EXPECT_EQ(ui.nodes.at(3).scroll_offset.y, -50.0f);
}

}  // namespace
}  // namespace drelvane::capture
