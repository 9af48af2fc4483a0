/*
 * Applies engine messages and elapsed time to one scene, and looks up its meshes, pipelines and
 * entities. A message first has its viewport rewritten if the scene has a fixed one, then updates
 * viewport_rect and the interaction state, and last goes to the UI, whose answer is returned.
 * Window pointer positions are measured against viewport_rect, so they all come out as (0, 0)
 * until a viewport change has supplied a rectangle with an area. The UI receives the scene as an
 * argument, so it is taken out of the scene for the length of each such call.
 */
#include "engine/scene.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <variant>

#include "engine/engine_message.h"
#include "engine/message_hub.h"
#include "platform/window_event.h"
#include "util/log.h"
#include "util/overloaded.h"

namespace core::engine {

namespace {

constexpr const char* kPresenceTarget = "core::engine::presence";

PointerPhase touch_phase(platform::TouchPhase phase) {
    switch (phase) {
        case platform::TouchPhase::Started:
            return PointerPhase::Down;
        case platform::TouchPhase::Moved:
            return PointerPhase::Move;
        case platform::TouchPhase::Ended:
            return PointerPhase::Up;
        case platform::TouchPhase::Cancelled:
            // Leaves the switch for the final return, which also turns a value outside the enum
            // into Cancel.
            break;
    }
    return PointerPhase::Cancel;
}

// What a pointer in the window does to the scene's interaction state: a press follows the UI's
// pointer, a cursor move counts only while pressed.
void window_input(Scene& scene, const platform::WindowEvent& event) {
    InteractionState& interaction = scene.interaction;
    if (const auto* moved = event.get<platform::WindowEvent::CursorMoved>()) {
        if (interaction.pressed) {
            const auto [x, y] = scene.normalize_position(static_cast<float>(moved->x),
                                                         static_cast<float>(moved->y));
            interaction.on_pointer(PointerPhase::Move, x, y, 1.0f);
        }
    } else if (const auto* button = event.get<platform::WindowEvent::MouseInput>()) {
        // The position comes from the UI, as left by earlier messages, because this runs before
        // the UI sees the current one. Without a UI, or while it has no pointer position, presses
        // and releases are both ignored.
        const std::optional<glm::vec2> at =
            scene.ui ? scene.ui->pointer_position() : std::optional<glm::vec2>();
        if (button->button == platform::MouseButton::Left && at) {
            const auto [x, y] = scene.normalize_position(at->x, at->y);
            interaction.on_pointer(button->pressed ? PointerPhase::Down : PointerPhase::Up, x, y,
                                   1.0f);
        }
    } else if (const auto* touch = event.get<platform::WindowEvent::Touch>()) {
        const auto [x, y] =
            scene.normalize_position(static_cast<float>(touch->x), static_cast<float>(touch->y));
        interaction.on_pointer(touch_phase(touch->phase), x, y, 1.0f);
    }
}

}  // namespace

namespace detail {

float rect_scale(float size, float factor) {
    const float product = size * factor;
    // std::max would hand a NaN first argument straight back, hence the separate test. Size 200
    // with factor 0.5 gives 100, with factor 0.001 it gives 1 instead of 0.2, and 0 times infinity
    // gives 1.
    return std::isnan(product) ? 1.0f : std::max(product, 1.0f);
}

}  // namespace detail

msg::ViewportChanged rewrite_for_fixed_viewport(const msg::ViewportChanged& message,
                                                const std::array<float, 4>& fixed) {
    const float w = fixed[2];
    const float h = fixed[3];
    // The fixed x and y are not used: a fixed viewport of (100, 50, 400, 200) becomes (0, 0, 400,
    // 200) with aspect 2.
    const std::array<float, 4> own{0.0f, 0.0f, w, h};
    msg::ViewportChanged seen = message;
    seen.viewport = own;
    seen.ui_viewport = own;
    seen.render_rect = own;
    seen.scene_viewport = own;
    seen.aspect = h > 0.0f ? w / h : 1.0f;
    seen.scale_factor = 1.0f;
    seen.rotation = 0.0f;
    return seen;
}

Scene::Scene(std::uint64_t scene_id, const CameraOrthographic& initial_camera)
    : id(scene_id), camera(initial_camera.clone_box()) {}
Scene::Scene(std::uint64_t scene_id) : id(scene_id) {}
Scene::~Scene() = default;
Scene::Scene(Scene&&) noexcept = default;
Scene& Scene::operator=(Scene&&) noexcept = default;

// The copy starts from the id alone, so a new field must be added here by hand or it silently
// keeps its default in the copy. The scene must have a camera, which a moved-from scene lacks. The
// id is kept, so inserting the copy into a registry replaces the scene held under that id.
Scene Scene::clone() const {
    Scene copy(id);
    copy.camera = camera->clone_box();
    copy.meshes = meshes;
    copy.textures = textures;
    copy.pipelines = pipelines;
    copy.entities = entities;
    copy.next_entity_id = next_entity_id;
    copy.light = light;
    copy.shadow_params = shadow_params;
    copy.interaction = interaction;
    copy.interaction_enabled = interaction_enabled;
    copy.refresh_on_camera_change = refresh_on_camera_change;
    // A clone made while with_ui_taken_out is running has no UI, since `ui` reads null then.
    if (ui) {
        copy.ui = ui->clone();
    }
    copy.fixed_viewport = fixed_viewport;
    copy.viewport_rect = viewport_rect;
    return copy;
}

void Scene::add_mesh(Mesh mesh) {
    // Copied first because the mesh, name included, is moved from in the same call that needs the
    // key.
    std::string name = mesh.name;
    meshes.insert_or_assign(std::move(name), std::move(mesh));
}

void Scene::remove_mesh(const std::string& name) {
    meshes.erase(name);
}

void Scene::add_pipeline(vulkan::PipelineDesc desc) {
    std::string name = desc.name;
    pipelines.insert_or_assign(std::move(name), std::move(desc));
}

void Scene::remove_pipeline(const std::string& name) {
    pipelines.erase(name);
}

bool Scene::remove_entity(std::uint64_t entity_id) {
    return entities.erase(entity_id) > 0;
}

void Scene::clear_entities() {
    entities.clear();
}

// The pointer leads into the map: adding other entities leaves it valid, erasing this one does
// not.
Entity* Scene::find_entity(std::uint64_t entity_id) {
    auto it = entities.find(entity_id);
    return it == entities.end() ? nullptr : &it->second;
}

const Entity* Scene::find_entity(std::uint64_t entity_id) const {
    auto it = entities.find(entity_id);
    return it == entities.end() ? nullptr : &it->second;
}

// Looked up by name on each call, so entities pick up a replaced mesh at once and get null after
// remove_mesh.
Mesh* Scene::mesh_of(const Entity& e) {
    auto it = meshes.find(e.mesh);
    return it == meshes.end() ? nullptr : &it->second;
}

const Mesh* Scene::mesh_of(const Entity& e) const {
    auto it = meshes.find(e.mesh);
    return it == meshes.end() ? nullptr : &it->second;
}

bool Scene::set_entity_transform(std::uint64_t entity_id, glm::vec3 translation, glm::vec3 scale) {
    Entity* e = find_entity(entity_id);
    if (e == nullptr) {
        return false;
    }
    e->transform.translation = translation;
    e->transform.scale = scale;
    // Set even when the new values equal the old ones, unlike the visibility flag.
    e->transform.dirty = true;
    return true;
}

bool Scene::set_entity_visible(std::uint64_t entity_id, bool visible) {
    Entity* e = find_entity(entity_id);
    if (e == nullptr) {
        return false;
    }
    // The flag is only raised here, so hiding and showing an entity before it is cleared still
    // counts as a change.
    if (e->visible != visible) {
        e->visible = visible;
        e->visibility_dirty = true;
    }
    return true;
}

bool Scene::handle_message(const MessageHub& hub, const EngineMessage& message) {
    // Points at the caller's message or at `rewritten`, which is declared at function level so
    // that it outlives the block that fills it.
    const EngineMessage* seen = &message;
    std::optional<EngineMessage> rewritten;
    if (const auto* viewport = message.get_if<msg::ViewportChanged>(); viewport && fixed_viewport) {
        rewritten.emplace(rewrite_for_fixed_viewport(*viewport, *fixed_viewport));
        seen = &*rewritten;
        const float w = (*fixed_viewport)[2];
        const float h = (*fixed_viewport)[3];
        // An empty fixed viewport would give the camera an infinite projection.
        if (w > 0.0f && h > 0.0f) {
            camera->resize(0.0f, 0.0f, w, h);
        }
    }

    if (const auto* viewport = seen->get_if<msg::ViewportChanged>()) {
        // Read from `seen`, so a scene with a fixed viewport measures pointers in a rectangle that
        // starts at (0, 0).
        viewport_rect = viewport->scene_viewport;
    }

    // Runs while the UI is still in the scene, because window_input asks it for the pointer
    // position. Nothing here withholds the message from the UI or affects the return value.
    if (interaction_enabled) {
        std::visit(util::Overloaded{
                       [&](const msg::Pointer& pointer) {
                           interaction.on_pointer(static_cast<PointerPhase>(pointer.phase),
                                                  pointer.x, pointer.y, pointer.weight);
                       },
                       [&](const msg::Presence& presence) {
                           interaction.on_presence(static_cast<PresenceState>(presence.state));
                           // Rare, and otherwise invisible until the scene's next frame.
                           KLOG_DEBUG(kPresenceTarget,
                                      "Scene {} presence {}: awake {}, since locked {}, since "
                                      "screen on {}",
                                      id, presence.state, interaction.unlocked,
                                      interaction.lock_age, interaction.wake_age);
                       },
                       [&](const msg::WindowEvent& window) {
                           if (window.event) {
                               window_input(*this, *window.event);
                           }
                       },
                       [](const auto&) {},
                   },
                   seen->value);
    }

    // with_ui_taken_out panics without a UI, so this test has to come first.
    if (!ui) {
        return false;
    }
    return with_ui_taken_out(
        [&](SceneUi& taken) { return taken.handle_message(*seen, *this, hub); });
}

void Scene::update(const MessageHub& hub, float dt) {
    // Advances even when interaction is disabled or there is no UI, and before the UI, so that a
    // layout sees this frame's state through the scene.
    interaction.step(dt);
    if (!ui) {
        return;
    }
    with_ui_taken_out([&](SceneUi& taken) {
        if (taken.update(dt)) {
            taken.layout(hub, *this);
        }
    });
}

std::pair<float, float> Scene::normalize_position(float x, float y) const {
    const auto [rx, ry, rw, rh] = viewport_rect;
    // Written as a negated test so that a NaN size is caught too. With the rectangle (100, 50,
    // 400, 200), the point (300, 100) gives (0.5, 0.25), and x = 600 gives 1.25, clamped to 1.
    if (!(rw > 0.0f && rh > 0.0f)) {
        return {0.0f, 0.0f};
    }
    return {std::clamp((x - rx) / rw, 0.0f, 1.0f), std::clamp((y - ry) / rh, 0.0f, 1.0f)};
}

void Scene::trigger_unlock_pulse() {
    // The animation flag and the time scale are checked by the interaction state itself.
    if (interaction_enabled) {
        interaction.trigger_unlock_pulse();
    }
}

void Scene::clear_mesh_dirty() {
    for (auto& [name, mesh] : meshes) {
        mesh.clear_dirty();
    }
}

std::string Scene::debug_text() const {
    return fmt::format("Scene {{ entity_count: {}, mesh_count: {} }}", entities.size(),
                       meshes.size());
}

}  // namespace core::engine
