/*
 * Puts scenes on screen at two levels. spawn_scene makes a new engine scene with a camera, a UI
 * manager and a root panel in the style's page colour, then calls build_scene to fill it.
 * build_scene can also be used alone to place a scene under a node of an existing UI, which must
 * be there beforehand. It picks the builder for the kind and spawns the resulting widget.
 */
#include "scenes/scene_spawn.h"

#include <utility>

#include "base/panel.h"
#include "base/ui_manager.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "picker/current_style.h"
#include "picker/picker_registry.h"
#include "scenes/fireflies.h"
#include "scenes/korvel_logo.h"
#include "scenes/scene_builders.h"
#include "util/panic.h"

namespace drelvane {

namespace {

using core::base::NodeLayout;
using core::base::UiManager;

constexpr core::base::Rgba kPanelColor = {0.055f, 0.062f, 0.055f, 1.0f};
constexpr core::base::Rgba kBlack = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr std::int32_t kIdle = core::base::kNodeIdle;

// Ends spawn_scene when a write guard can't be had or the new scene isn't found. As it never
// returns, the code after each check can dereference without another branch.
[[noreturn]] void unwrap_failed() {
    core::util::panic("called `Result::unwrap()` on an `Err` value");
}

template <class W>
std::uint64_t spawn(UiManager& ui, W widget, std::uint64_t parent, NodeLayout layout) {
    return ui.spawn_widget(std::move(widget), parent, std::move(layout));
}

template <class W>
std::uint64_t spawn_colored(UiManager& ui, W widget, std::uint64_t parent, NodeLayout layout) {
    // The colour has to be set here, while the widget is still a local value, because the next
    // line moves it into the UI manager.
    widget.set_color(kIdle, kPanelColor);
    return spawn(ui, std::move(widget), parent, std::move(layout));
}

}  // namespace

core::engine::CameraOrthographic app_scene_camera() {
    return core::engine::CameraOrthographic(-1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 0.0f, true);
}

// The id is taken first because the Scene constructor needs it. Working on the registry itself
// lets spawn_scene call this under the write guard it already holds.
std::uint64_t register_scene_with_camera(core::engine::SceneRegistry& registry,
                                         const core::engine::CameraOrthographic& camera) {
    const std::uint64_t id = registry.take_next_id();
    registry.insert(core::engine::Scene(id, camera));
    return id;
}

std::uint64_t spawn_scene(core::engine::Engine& engine, SceneKind kind) {
    // This guard is taken before the scene's own and both last until the function returns, so the
    // half-built scene can't be looked up through the registry meanwhile. Code that needs both
    // should keep the same order.
    auto registry = engine.scenes->write();
    if (!registry) {
        unwrap_failed();
    }
    const std::uint64_t id = register_scene_with_camera(*registry, app_scene_camera());
    // The scene was moved into the registry, so it is fetched again by id to be filled in place.
    core::engine::SharedScene shared = registry->find(id);
    if (!shared) {
        unwrap_failed();
    }
    auto scene = shared->write();
    if (!scene) {
        unwrap_failed();
    }
    scene->ui = std::make_unique<UiManager>();
    UiManager& ui = core::base::ui_manager(*scene);
    // The manager is still disabled when this function returns.
    ui.enabled = false;

    const Style style = current_style();
    core::base::Panel root(*scene);
    root.set_color(kIdle, style.page);
    const std::uint64_t root_node =
        ui.spawn_widget(std::move(root), std::nullopt, core::base::layout::Fill{});
    // Ties the root panel's idle colour to the Page slot. The binding is registered under the
    // scene's id and then applied with the same style value that coloured the panel above, so the
    // two agree from the start.
    StyleBindings bindings = {
        StyleBinding{root_node, kIdle, 0, static_cast<std::uint8_t>(StyleSlot::Page)}};
    register_bindings(id, bindings);
    apply_style_bindings(*scene, bindings, style);

    build_scene(*scene, kind, root_node, core::base::layout::Fill{});
    return id;
}

// Returns the outermost node it spawned, which takes the caller's layout. That is the scene widget
// itself, except for Korvel, where it is the backdrop panel.
std::uint64_t build_scene(core::engine::Scene& scene, SceneKind kind, std::uint64_t parent,
                          NodeLayout layout) {
    // Checked before any builder runs, so a scene without a UI gets no mesh, pipeline or entity
    // added.
    if (core::base::find_ui_manager(scene) == nullptr) {
        core::util::panic("build_scene needs a scene with a UI");
    }
    UiManager& ui = core::base::ui_manager(scene);
    switch (kind) {
        case SceneKind::YinYang:
            return spawn(ui, build_yinyang(scene), parent, std::move(layout));
        case SceneKind::PlasmaRing:
            return spawn(ui, build_plasma_ring(scene), parent, std::move(layout));
        case SceneKind::Love:
            return spawn(ui, build_love(scene), parent, std::move(layout));
        case SceneKind::Lava:
            return spawn(ui, build_lava(scene), parent, std::move(layout));
        case SceneKind::LavaLamp:
            return spawn_colored(ui, build_lava_lamp(scene), parent, std::move(layout));
        case SceneKind::Tiles:
            return spawn_colored(ui, build_tiles(scene), parent, std::move(layout));
        case SceneKind::Fire:
            return spawn(ui, build_fire(scene), parent, std::move(layout));
        case SceneKind::Clouds:
            return spawn(ui, build_clouds(scene), parent, std::move(layout));
        case SceneKind::Fireflies:
            return spawn(ui, build_fireflies(scene), parent, std::move(layout));
        case SceneKind::Warp:
            return spawn(ui, build_warp(scene), parent, std::move(layout));
        case SceneKind::Korvel: {
            // The panel fills the caller's layout and the logo is centred in it as a child, so the
            // logo keeps its fixed size whatever the size of the parent.
            core::base::Panel backdrop(scene);
            backdrop.set_color(kIdle, kBlack);
            const std::uint64_t panel = spawn(ui, std::move(backdrop), parent, std::move(layout));
            // The logo's size as stored: the width is the float just above 96.
            spawn(ui, build_logo(scene), panel,
                  core::base::layout::Centered{96.000008f, 138.66667f});
            return panel;
        }
        // Ids 10 to 28 leave the switch here for the shader table. The default also keeps the
        // compiler from reporting a kind without a case, so one added to the enum alone shows up
        // as the panic below at run time.
        default:
            break;
    }
    const ShaderSceneSource* source = shader_scene_source(kind);
    if (source == nullptr) {
        core::util::panic("build_scene: no builder for this scene");
    }
    return spawn(
        ui, build_shader_scene(scene, source->name, scene_quad_vertex_shader(), source->fragment),
        parent, std::move(layout));
}

}  // namespace drelvane
