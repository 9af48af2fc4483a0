/*
 * Decides which scene previews should exist and where they are drawn, and makes, moves or releases
 * them to match. Node rectangles of the picker page are first turned into PreviewRequests under
 * read locks; the requests are then carried out by create_tile_preview after those locks are gone,
 * since making or releasing a scene needs the registry's write lock. A PreviewSlot holds one
 * preview scene, and an empty `kind` marks it as free. A preview that is no longer wanted loses
 * its render target but keeps its scene, while release_tile_preview removes the scene itself. The
 * settings page's preview goes through the same steps with a slot of its own.
 */
#include "picker/previews.h"

#include "picker/picker_registry.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "base/panel.h"
#include "base/ui_manager.h"
#include "config_scene.h"
#include "engine/engine.h"
#include "engine/engine_settings.h"
#include "engine/engine_shared.h"
#include "engine/scene.h"
#include "scenes/scene_spawn.h"
#include "util/panic.h"
#include "vulkan/render_target_registry.h"

namespace drelvane {

namespace {

using core::base::Rect;
using core::base::UiManager;
using core::base::UiNode;
using core::engine::Engine;

// Where a new preview scene lays itself out until its first request gives it a size.
constexpr std::array<float, 4> kFirstViewport = {0.0f, 0.0f, 480.0f, 200.0f};
constexpr core::base::Rgba kBlack = {0.0f, 0.0f, 0.0f, 1.0f};
// Hidden previews are kept within this share of a screen above and below the viewport.
constexpr float kNearScreens = 0.75f;
// Caps the new scenes of one update_tile_previews call, spreading the building over several calls:
// five missing previews take three calls, 2 + 2 + 1.
constexpr int kScenesPerCall = 2;

[[noreturn]] void unwrap_failed() {
    core::util::panic("called `Result::unwrap()` on an `Err` value");
}

// The pointer leads into the UI's node map, so it may be used only while the lock on that scene is
// held.
const UiNode* find_node(const UiManager& ui, std::uint64_t id) {
    const auto found = ui.nodes.find(id);
    return found == ui.nodes.end() ? nullptr : &found->second;
}

// A node that was never placed still has its area flag from creation, but no rectangle.
bool shown_with_area(const UiNode& node) {
    return node.visible && node.has_area && node.visual_rect.width > 0.0f &&
           node.visual_rect.height > 0.0f;
}

// The clip with its top moved down to `top` when that lies below it; the height follows
// without clamping, so a clip wholly above `top` ends with no height or less.
Rect cut_clip(Rect clip, std::optional<float> top) {
    // With `top` at 64, a clip from y 50 with height 100 becomes y 64 with height 86; with `top`
    // at 200 the height ends at -50. The height has to be changed first, as it needs the old y.
    if (top && *top > clip.y) {
        clip.height -= *top - clip.y;
        clip.y = *top;
    }
    return clip;
}

// A hidden, unplaced or missing node gives an all-zero rectangle, so an exclusion made from it
// covers nothing.
std::array<float, 4> shown_visual_rect(const UiManager& ui, std::uint64_t id) {
    const UiNode* node = find_node(ui, id);
    return node != nullptr && shown_with_area(*node) ? node->visual_rect.to_array()
                                                     : std::array<float, 4>{};
}

bool has_target(std::uint64_t id) {
    const auto ids = core::vulkan::render_target_ids();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Looks up with find instead of operator[], so asking about a kind does not add an empty slot for
// it.
bool ready(const LivePreviews& previews, SceneKind kind) {
    const auto slot = previews.find(kind);
    return slot != previews.end() && slot->second.kind &&
           core::vulkan::is_preview_ready(slot->second.scene);
}

// A new preview scene showing `kind`, drawn only into its own target.
std::uint64_t make_preview_scene(Engine& engine, SceneKind kind) {
    // Held until the scene is fully built. The caller must hold no lock on the registry, not even
    // for reading.
    auto registry = engine.scenes->write();
    if (!registry) {
        unwrap_failed();
    }
    const std::uint64_t id = register_scene_with_camera(*registry, app_scene_camera());
    // Marked as a preview while the registry is still locked, so no other thread can find the
    // scene there unmarked.
    core::vulkan::add_preview_id(id);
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
    // The preview's own UI and interaction are switched off; pointer state reaches it only where
    // other code copies it in, as the preview page does.
    ui.enabled = false;
    scene->interaction_enabled = false;
    scene->fixed_viewport = kFirstViewport;
    core::base::Panel root(*scene);
    root.set_color(core::base::kNodeIdle, kBlack);
    const std::uint64_t root_node =
        ui.spawn_widget(std::move(root), std::nullopt, core::base::layout::Fill{});
    build_scene(*scene, kind, root_node, core::base::layout::Fill{});
    return id;
}

// Gives the scene the fixed viewport (0, 0, w, h); true when that changed it. A scene gone or
// poisoned keeps its size.
bool resize_preview_scene(Engine& engine, std::uint64_t id, const std::array<float, 4>& rect) {
    // Rounding keeps fractions of a pixel from causing a new layout: widths of 319.6 and 320.4
    // both give 320. The origin is 0, 0 because the scene is laid out within its own target; its
    // place on the page goes into the target's rect instead.
    const std::array<float, 4> wanted = {0.0f, 0.0f, std::round(rect[2]), std::round(rect[3])};
    auto registry = engine.scenes->read();
    if (!registry) {
        unwrap_failed();
    }
    core::engine::SharedScene shared = registry->find(id);
    if (!shared) {
        return false;
    }
    auto scene = shared->write();
    if (!scene || scene->fixed_viewport == wanted) {
        return false;
    }
    scene->fixed_viewport = wanted;
    return true;
}

// Lays a preview scene out at its fixed viewport now: the update thread only does so when a
// viewport arrives, and a scene made after the last one would stay unplaced until the next.
void lay_out_preview_scene(Engine& engine, std::uint64_t id) {
    // Taken before the registry and the scene are locked, so the shared state is not read while
    // those locks are held.
    const core::engine::EngineMessage snapshot =
        core::engine::read_shared(*engine.shared)->snapshot();
    auto registry = engine.scenes->read();
    if (!registry) {
        unwrap_failed();
    }
    if (core::engine::SharedScene shared = registry->find(id)) {
        if (auto scene = shared->write()) {
            scene->handle_message(*engine.hub, snapshot);
        }
    }
}

bool tile_previews_active(const PickerState& picker, bool startup_done) {
    return picker.current_scene == picker.picker_scene && startup_done && !picker.settings_open;
}

// Runs f with the picker's UI (null when missing) and every tile's request, under the
// registry's and the picker scene's read locks.
template <class F>
void with_tile_requests(Engine& engine, const PickerState& picker, bool active, F&& f) {
    // Both read guards live until f returns, so f must not make, resize or release a preview. It
    // should copy out what it needs, as update_tile_previews does.
    auto registry = engine.scenes->read();
    if (!registry) {
        unwrap_failed();
    }
    core::engine::SharedScene shared = registry->find(picker.picker_scene);
    // Optional because there is no guard to take when the scene is missing. Declared after
    // `shared`, it is released before the pointer to the scene goes away.
    std::optional<core::util::RwLock<core::engine::Scene>::ReadGuard> scene;
    if (shared) {
        scene.emplace(shared->read());
    }
    // A poisoned picker scene counts as missing: nothing is wanted.
    const UiManager* ui = scene && *scene ? core::base::find_ui_manager(**scene) : nullptr;
    const std::array<float, 4> v = ui != nullptr ? (**scene).viewport_rect : std::array<float, 4>{};
    PreviewAnchors anchors;
    if (const auto nodes = preview_anchor_nodes_of(picker.picker_scene)) {
        anchors.title_bar = nodes->clip;
        // A stored 0 stands for "no second node" and must not be looked up as an id.
        if (nodes->excluded != 0) {
            anchors.excluded = nodes->excluded;
        }
    }
    std::vector<PreviewRequest> requests = collect_preview_requests(
        ui, {v[0], v[1], v[2], v[3]}, anchors, picker.tiles, picker.picker_scene, active);
    f(ui, requests);
}

// Separates requests visible on screen from hidden ones, for which collect_preview_requests fills
// in the rectangle but not the clip.
bool shown_now(const PreviewRequest& request) {
    return request.wanted && request.clip[2] >= 1.0f;
}

}  // namespace

// Ignores whether the node is visible. A missing node gives nullopt, which cut_clip takes as "do
// not cut".
std::optional<float> node_bottom(const UiManager& ui, std::uint64_t id) {
    const UiNode* node = find_node(ui, id);
    if (node == nullptr) {
        return std::nullopt;
    }
    return node->visual_rect.y + node->visual_rect.height;
}

// The first rectangle is the node's full one, the second the part that may be drawn. The clip can
// come back with no height, so a result does not prove that anything is visible.
std::optional<std::pair<Rect, Rect>> node_on_screen(const UiManager& ui, std::uint64_t id,
                                                    std::optional<float> clip_top) {
    const UiNode* node = find_node(ui, id);
    if (node == nullptr || !shown_with_area(*node)) {
        return std::nullopt;
    }
    return std::pair{node->visual_rect, cut_clip(node->clip_rect, clip_top)};
}

std::optional<Rect> node_near_viewport(const UiManager& ui, std::uint64_t id, const Rect& v) {
    const UiNode* node = find_node(ui, id);
    if (node == nullptr || !node->visible) {
        return std::nullopt;
    }
    const Rect& r = node->visual_rect;
    // With a viewport from y 0 and 800 high, the margin is 600: a node counts as near while its
    // top is above 1400 and its bottom below -600. The has_area flag is not asked here, which lets
    // nodes outside the view through.
    const float m = kNearScreens * v.height;
    if (r.width >= 1.0f && r.height >= 1.0f && v.y + v.height + m > r.y &&
        r.y + r.height > v.y - m) {
        return r;
    }
    return std::nullopt;
}

std::array<float, 4> node_clip_rect(const UiManager& ui, std::uint64_t id) {
    const UiNode* node = find_node(ui, id);
    if (node == nullptr || !shown_with_area(*node)) {
        return {};
    }
    return node->clip_rect.to_array();
}

// Reports the bare flag, without the visibility and size checks of shown_with_area.
bool node_has_area(const UiManager& ui, std::uint64_t id) {
    const UiNode* node = find_node(ui, id);
    return node != nullptr && node->has_area;
}

// Returns one request per tile, in tile order, even when inactive or without a UI; the unwanted
// ones are what tells create_tile_preview to drop targets. update_tile_previews relies on
// requests[i] belonging to tiles[i].
std::vector<PreviewRequest> collect_preview_requests(const UiManager* ui, const Rect& viewport,
                                                     const PreviewAnchors& anchors,
                                                     const std::vector<PickerTile>& tiles,
                                                     std::uint64_t picker_scene, bool active) {
    std::vector<PreviewRequest> requests;
    requests.reserve(tiles.size());
    std::optional<float> title_bottom;
    if (ui != nullptr && anchors.title_bar) {
        title_bottom = node_bottom(*ui, *anchors.title_bar);
    }
    for (const PickerTile& tile : tiles) {
        PreviewRequest& request = requests.emplace_back();
        request.kind = tile.kind;
        if (!active || ui == nullptr) {
            continue;
        }
        // On screen is tried first and fills both rectangles. A tile merely near the viewport gets
        // a rectangle without a clip, which keeps its preview alive but hidden.
        if (const auto on_screen = node_on_screen(*ui, tile.preview, title_bottom)) {
            request.rect = on_screen->first.to_array();
            request.clip = on_screen->second.to_array();
        } else if (const auto near = node_near_viewport(*ui, tile.preview, viewport)) {
            request.rect = near->to_array();
        } else {
            continue;
        }
        request.wanted = true;
        // Names by id the same nodes that the rectangles in this request were measured from.
        request.anchor = core::vulkan::UiAnchor{
            anchors.title_bar, {tile.badge, anchors.excluded}, picker_scene, tile.preview};
        request.exclusions = {
            shown_visual_rect(*ui, tile.badge),
            anchors.excluded ? shown_visual_rect(*ui, *anchors.excluded) : std::array<float, 4>{}};
    }
    return requests;
}

void order_preview_requests(std::vector<PreviewRequest>& requests) {
    // Stable, so tiles keep their page order within the shown and the hidden group.
    std::stable_partition(requests.begin(), requests.end(), shown_now);
}

// Gives a number once every shown tile has a ready preview, and nullopt otherwise. With three
// tiles shown and two ready the result is empty, not 2; with no tile shown it is empty too, so a
// returned count is at least 1.
std::optional<std::size_t> drawn_tile_previews(Engine& engine, const PickerState& picker,
                                               const LivePreviews& previews, bool startup_done) {
    std::optional<std::size_t> drawn;
    if (!tile_previews_active(picker, startup_done)) {
        return drawn;
    }
    with_tile_requests(engine, picker, true,
                       [&](const UiManager*, const std::vector<PreviewRequest>& requests) {
                           std::size_t shown = 0;
                           for (const PreviewRequest& r : requests) {
                               if (!shown_now(r)) {
                                   continue;
                               }
                               if (!ready(previews, r.kind)) {
                                   // Leaves just the lambda, with `drawn` still empty.
                                   return;
                               }
                               ++shown;
                           }
                           if (shown > 0) {
                               drawn = shown;
                           }
                       });
    return drawn;
}

bool update_tile_previews(Engine& engine, const PickerState& picker, LivePreviews& previews,
                          bool startup_done) {
    const bool active = tile_previews_active(picker, startup_done);
    std::vector<PreviewRequest> requests;
    // Even when inactive the requests are collected, all unwanted, so that the loop below takes
    // the targets away.
    with_tile_requests(
        engine, picker, active, [&](const UiManager* ui, std::vector<PreviewRequest>& collected) {
            requests = std::move(collected);
            // Once everything wanted is ready, one more tile gets a hidden preview, so that it
            // shows at once when it comes into view.
            const bool all_ready = std::all_of(
                requests.begin(), requests.end(),
                [&](const PreviewRequest& r) { return !r.wanted || ready(previews, r.kind); });
            if (active && ui != nullptr && all_ready) {
                // Stops at the first tile that is neither wanted nor ready, whether or not it has
                // a usable rectangle, so at most one tile is added per call. The index into
                // picker.tiles holds because the requests are not yet sorted.
                for (std::size_t i = 0; i < requests.size(); ++i) {
                    PreviewRequest& r = requests[i];
                    if (r.wanted || ready(previews, r.kind)) {
                        continue;
                    }
                    const UiNode* node = find_node(*ui, picker.tiles[i].preview);
                    if (node != nullptr && node->visible && node->visual_rect.width >= 1.0f &&
                        node->visual_rect.height >= 1.0f) {
                        r.wanted = true;
                        r.rect = node->visual_rect.to_array();
                    }
                    break;
                }
            }
        });

    // Sorting before the loop gives the limited number of new scenes to visible tiles first.
    order_preview_requests(requests);
    bool changed = false;
    int made = 0;
    for (const PreviewRequest& request : requests) {
        PreviewSlot& slot = previews[request.kind];
        if (request.wanted && !slot.kind) {
            if (made >= kScenesPerCall) {
                // Skips instead of leaving the loop, because later requests may belong to existing
                // previews that must still be moved or hidden. A skipped tile is picked up by a
                // later call.
                continue;
            }
            ++made;
        }
        // `|=` evaluates the call whatever `changed` holds; writing it with `||` would stop
        // updating tiles after the first change.
        changed |= create_tile_preview(engine, slot, request.kind, request);
    }
    return changed;
}

// Brings one slot in line with one request. Returns true when a scene or target was added or
// removed, and false when an existing preview was merely moved or resized. May take the registry's
// write lock, so the caller must hold none on it.
bool create_tile_preview(Engine& engine, PreviewSlot& slot, SceneKind kind,
                         const PreviewRequest& request) {
    bool released = false;
    // A slot holds one scene, so a change of kind removes the old one first, even if the new
    // request turns out to be unwanted.
    if (slot.kind && *slot.kind != kind) {
        released = release_tile_preview(engine, slot);
    }
    if (!request.wanted) {
        if (!slot.kind) {
            return released;
        }
        if (has_target(slot.scene)) {
            // The scene stays and keeps its state: back in view, it shows at once.
            core::vulkan::remove_render_target(slot.scene);
            return true;
        }
        return released;
    }

    bool made = false;
    if (!slot.kind) {
        slot = {kind, make_preview_scene(engine, kind)};
        made = true;
    }
    const bool resized = resize_preview_scene(engine, slot.scene, request.rect);
    // Has to be read before set_render_target below, after which the target would count as
    // existing.
    const bool existed = has_target(slot.scene);
    core::vulkan::RenderTargetSpec spec;
    spec.anchor = request.anchor;
    spec.rect = request.rect;
    spec.clip = request.clip;
    spec.exclusions = request.exclusions;
    spec.id = slot.scene;
    // Read again on each call, so a changed resolution setting reaches the target with the next
    // update.
    spec.scale = core::engine::resolution_divider();
    core::vulkan::set_render_target(spec);
    // A preview that already had a target gets its new size through the engine's normal viewport
    // message. A new scene, or one resized while it had no target, is laid out here at once.
    // `made` counts by itself: a first request of exactly 480 by 200 matches kFirstViewport, so
    // `resized` is false although nothing was placed yet.
    if (resized && existed && !made) {
        engine.resend_viewport();
    } else if (made || resized) {
        lay_out_preview_scene(engine, slot.scene);
    }
    return !existed || released || made;
}

// For callers that already hold the registry's write lock; the Engine overload would try to take
// it a second time.
bool release_tile_preview(core::engine::SceneRegistry& registry, PreviewSlot& slot) {
    if (!slot.kind) {
        return false;
    }
    const std::uint64_t id = slot.scene;
    // The id is saved first, because clearing the slot also clears its scene.
    slot = {};
    core::vulkan::remove_preview_id(id);
    registry.remove(id);
    return true;
}

bool release_tile_preview(Engine& engine, PreviewSlot& slot) {
    // Checked before locking, so repeated calls on an empty slot do not wait for the write lock.
    if (!slot.kind) {
        return false;
    }
    auto registry = engine.scenes->write();
    if (!registry) {
        unwrap_failed();
    }
    return release_tile_preview(*registry, slot);
}

bool update_settings_preview(Engine& engine, const PickerState& picker, PreviewSlot& slot) {
    if (!picker.settings_open || picker.current_scene != picker.picker_scene) {
        // Unlike a tile scrolled out of view, the settings preview gives up its whole scene once
        // the page closes.
        return release_tile_preview(engine, slot);
    }
    // Read on each call, so the preview follows the selection: when it changes,
    // create_tile_preview replaces the scene in the slot.
    const SceneKind selected = read_config_scene();
    PreviewRequest request;
    request.kind = selected;
    // If the nodes are missing or the box is not on screen, the request stays without a place and
    // a preview already made is hidden, not released. The registry guard ends inside this block,
    // before create_tile_preview needs the lock.
    if (const auto nodes = settings_preview_nodes_of(picker.picker_scene)) {
        const auto [box, title_bar] = *nodes;
        auto registry = engine.scenes->read();
        if (!registry) {
            unwrap_failed();
        }
        if (core::engine::SharedScene shared = registry->find(picker.picker_scene)) {
            auto scene = shared->read();
            const UiManager* ui = scene ? core::base::find_ui_manager(*scene) : nullptr;
            if (ui != nullptr) {
                if (const auto on_screen = node_on_screen(*ui, box, node_bottom(*ui, title_bar))) {
                    request.wanted = true;
                    request.rect = on_screen->first.to_array();
                    request.clip = on_screen->second.to_array();
                    request.anchor = core::vulkan::UiAnchor{
                        title_bar, {std::nullopt, std::nullopt}, picker.picker_scene, box};
                }
            }
        }
    }
    return create_tile_preview(engine, slot, selected, request);
}

// A plain query, so a registry or scene that cannot be read answers false here, where the
// functions above panic over the registry.
bool picker_is_scrolling(Engine& engine, std::uint64_t page_scene) {
    auto registry = engine.scenes->read();
    if (!registry) {
        return false;
    }
    core::engine::SharedScene shared = registry->find(page_scene);
    if (!shared) {
        return false;
    }
    auto scene = shared->read();
    if (!scene) {
        return false;
    }
    const UiManager* ui = core::base::find_ui_manager(*scene);
    return ui != nullptr && ui->is_scrolling();
}

}  // namespace drelvane
