/*
 * Checks how a scene kind becomes UI nodes, widgets and entities, and how a finished scene enters
 * the registry. The build_scene tests work on a bare Scene: they spawn a parent node, have the
 * widget node hung below it, and look the returned node id up in ui.nodes and ui.widgets. The last
 * two tests work a level higher, calling register_scene_with_camera on a hand-filled registry and
 * spawn_scene on a service engine, then reading the result back through the registry.
 */
#include "scenes/scene_spawn.h"

#include "base/panel.h"
#include "base/ui_manager.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "picker/picker_registry.h"
#include "scenes/korvel_logo.h"
#include "scenes/scene_widgets.h"
#include "util/panic.h"

#include <gtest/gtest.h>

#include <variant>

namespace drelvane {
namespace {

using core::base::UiManager;
using core::engine::Scene;

constexpr core::base::Rgba kSceneColor = {0.055f, 0.062f, 0.055f, 1.0f};

// The UiManager has to be installed by hand here: build_scene panics on a scene without one, as
// BuildingWithoutAUiStops checks.
Scene scene_with_ui() {
    Scene scene(1, app_scene_camera());
    scene.ui = std::make_unique<UiManager>();
    return scene;
}

TEST(SceneSpawnTest, EveryKindBuildsAWidgetNodeUnderTheParent) {
    // Relies on dense scene ids: each value below kSceneCount must map to a kind, because the
    // result of scene_from_id is dereferenced directly.
    for (std::uint8_t id = 0; id < kSceneCount; ++id) {
        const SceneKind kind = *scene_from_id(id);
        SCOPED_TRACE(debug_name(kind));
        Scene scene = scene_with_ui();
        UiManager& ui = core::base::ui_manager(scene);
        const std::uint64_t parent = ui.spawn_node(std::nullopt, core::base::layout::Fill{});

        const std::uint64_t node =
            build_scene(scene, kind, parent, core::base::layout::Inset{1, 2, 3, 4});
        ASSERT_TRUE(ui.nodes.contains(node));
        EXPECT_EQ(ui.nodes.at(node).parent, parent);
        // Tag 2 belongs to the Inset passed above, so the caller's layout reaches the returned
        // node. Fill has tag 1, as the last test shows.
        EXPECT_EQ(ui.nodes.at(node).layout.tag(), 2);
        ASSERT_TRUE(ui.widgets.contains(node));
        // The node returned for Korvel holds a Panel with the logo one level below, so the checks
        // on animation and entity are left to the other kinds.
        if (kind == SceneKind::Korvel) {
            continue;
        }
        EXPECT_TRUE(ui.widgets.at(node)->is_animating());
        EXPECT_NE(scene.find_entity(ui.widgets.at(node)->entity_id()), nullptr);
    }
}

TEST(SceneSpawnTest, LogoSitsCentredInABlackPanel) {
    Scene scene = scene_with_ui();
    UiManager& ui = core::base::ui_manager(scene);
    const std::uint64_t parent = ui.spawn_node(std::nullopt);
    const std::uint64_t panel =
        build_scene(scene, SceneKind::Korvel, parent, core::base::layout::Fill{});
    ASSERT_NE(dynamic_cast<core::base::Panel*>(ui.widgets.at(panel).get()), nullptr);
    ASSERT_EQ(ui.nodes.at(panel).children.size(), 1u);
    const std::uint64_t logo = ui.nodes.at(panel).children[0];
    EXPECT_NE(dynamic_cast<LogoWidget*>(ui.widgets.at(logo).get()), nullptr);
    const auto* centred =
        std::get_if<core::base::layout::Centered>(&ui.nodes.at(logo).layout.value);
    ASSERT_NE(centred, nullptr);
    // An exact comparison on purpose: floats near 96 are 2^-17 (about 0.0000076) apart, so this
    // literal is the next float above 96, and the line below proves it did not round down to 96.
    EXPECT_EQ(centred->width, 96.000008f);
    EXPECT_GT(centred->width, 96.0f);
    EXPECT_EQ(centred->height, 138.66667f);
}

TEST(SceneSpawnTest, TilesAndLavaLampStartWithTheSceneColour) {
    Scene scene = scene_with_ui();
    UiManager& ui = core::base::ui_manager(scene);
    const std::uint64_t parent = ui.spawn_node(std::nullopt);
    const auto tiles = build_scene(scene, SceneKind::Tiles, parent, core::base::layout::Fill{});
    const auto lamp = build_scene(scene, SceneKind::LavaLamp, parent, core::base::layout::Fill{});
    // The reference form of dynamic_cast throws std::bad_cast for another widget type, so a
    // mismatch fails the test instead of reading through a null pointer.
    EXPECT_EQ(dynamic_cast<TilesWidget&>(*ui.widgets.at(tiles)).color, kSceneColor);
    EXPECT_EQ(dynamic_cast<LavaLampWidget&>(*ui.widgets.at(lamp)).color, kSceneColor);
}

TEST(SceneSpawnTest, BuildingWithoutAUiStops) {
    Scene scene(1, app_scene_camera());
    EXPECT_THROW(build_scene(scene, SceneKind::Love, 1, core::base::layout::Fill{}),
                 core::util::Panic);
}

TEST(SceneSpawnTest, RegisteringTakesTheNextIdAndReplacesAnOldEntry) {
    core::engine::SceneRegistry registry;
    // Id 5 is both taken and next in line. Setting next_entity_id to 77 marks the old scene, so
    // reading 0 afterwards proves that it was replaced and not reused.
    registry.next_id = 5;
    registry.insert(Scene(5, app_scene_camera()));
    registry.find(5)->write()->next_entity_id = 77;
    EXPECT_EQ(register_scene_with_camera(registry, app_scene_camera()), 5u);
    EXPECT_EQ(registry.next_id, 6u);
    EXPECT_EQ(registry.find(5)->read()->next_entity_id, 0u) << "a fresh scene";
    EXPECT_TRUE(registry.order.empty());
}

TEST(SceneSpawnTest, SpawnedSceneFillsTheWindowAndIgnoresThePointer) {
    core::engine::Engine engine = core::engine::Engine::new_service({});
    const std::uint64_t id = spawn_scene(engine, SceneKind::PlasmaRing);
    const std::uint64_t second = spawn_scene(engine, SceneKind::PlasmaRing);
    EXPECT_NE(id, second);

    // Both read handles stay in variables to the end of the test, because camera and ui below are
    // plain pointers into the scene.
    const auto registry = engine.scenes->read();
    EXPECT_TRUE(registry->order.empty()) << "drawn only once made active";
    const auto scene = registry->find(id)->read();
    const auto* camera = dynamic_cast<const core::engine::CameraOrthographic*>(scene->camera.get());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->left, -1.0f);
    EXPECT_EQ(camera->top, 1.0f);
    const UiManager* ui = core::base::find_ui_manager(*scene);
    ASSERT_NE(ui, nullptr);
    EXPECT_FALSE(ui->enabled);
    ASSERT_EQ(ui->roots.size(), 1u);
    const std::uint64_t root = ui->roots[0];
    EXPECT_EQ(ui->nodes.at(root).layout.tag(), 1) << "Fill";
    ASSERT_EQ(ui->nodes.at(root).children.size(), 1u);
    EXPECT_TRUE(scene->pipelines.contains("plasma_ring_pipeline"));
    EXPECT_EQ(bindings_of(id), (StyleBindings{{root, 1, 0, 0}}));
}

}  // namespace
}  // namespace drelvane
