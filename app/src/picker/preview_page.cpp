/*
 * Builds the page that shows one scene large and keeps a live preview running inside it.
 * create_preview_page registers a new engine scene, lays out its bars and buttons, and records the
 * nodes that later lookups need. On later calls, update_preview_page_preview reads where the
 * preview area lies, passes that to create_tile_preview, and then copies the page's pointer state
 * into the preview through remap_interaction_state. The registered preview area links the two: in
 * the capture role none is registered, so no live preview is made for such a page.
 */
#include "picker/preview_page.h"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>

#include "base/panel.h"
#include "base/text/text_widget.h"
#include "base/ui_manager.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "picker/current_style.h"
#include "picker/page_builder.h"
#include "picker/picker_registry.h"
#include "scenes/scene_spawn.h"
#include "util/panic.h"

namespace drelvane {

namespace {

using core::base::TextAlign;
using core::base::UiManager;
using core::engine::Engine;
namespace layout = core::base::layout;

constexpr std::int32_t kIdle = core::base::kNodeIdle;
constexpr std::int32_t kHover = core::base::kNodeHover;
constexpr std::int32_t kPressed = core::base::kNodePressed;
constexpr core::base::Rgba kBlack = {0.0f, 0.0f, 0.0f, 1.0f};
// Used for the title bar and for the body docked beside it, so both follow a change.
constexpr float kBarHeight = 64.0f;
// Shared in the same way by the preview area and the action bar.
constexpr float kActionHeight = 84.0f;

[[noreturn]] void unwrap_failed() {
    core::util::panic("called `Result::unwrap()` on an `Err` value");
}

}  // namespace

PreviewPage create_preview_page(Engine& engine, SceneKind kind, bool capture) {
    // The registry's write lock and, below, the scene's are held until the function returns, so no
    // other thread finds the page half built.
    auto registry = engine.scenes->write();
    if (!registry) {
        unwrap_failed();
    }
    const std::uint64_t id = register_scene_with_camera(*registry, app_scene_camera());
    core::engine::SharedScene shared = registry->find(id);
    if (!shared) {
        unwrap_failed();
    }
    auto scene = shared->write();
    if (!scene) {
        unwrap_failed();
    }
    scene->ui = std::make_unique<UiManager>();
    const Style style = current_style();
    // Handed to the builder empty and registered after the last panel and text, so that the stored
    // set covers the whole page.
    StyleBindings bindings;
    PageBuilder b{*scene, core::base::ui_manager(*scene), style, bindings};
    using S = StyleSlot;

    const std::uint64_t root = b.panel(std::nullopt, layout::Fill{}, {{kIdle, S::Page}});
    const std::uint64_t body =
        b.panel(root, layout::Dock{true, true, kBarHeight, 1}, {{kIdle, S::Page}});
    const layout::Dock area_layout{false, true, kActionHeight, 0};
    // In the capture role the scene's content is built straight into the body. Otherwise a black
    // panel takes the same layout, and its node is registered for update_preview_page_preview to
    // find.
    if (capture) {
        build_scene(*scene, kind, body, area_layout);
    } else {
        const std::uint64_t area = b.fixed_panel(body, area_layout, kBlack);
        b.set_interactive(area, false);
        register_preview_area(id, area);
    }
    const std::uint64_t title_bar =
        b.panel(root, layout::Dock{true, true, kBarHeight, 0}, {{kIdle, S::Bar}},
                BorderSpec{{0.0f, 0.0f, 0.0f, 1.0f}, S::Divider});
    b.ui.nodes.at(title_bar).pinned = true;
    const std::uint64_t back =
        b.panel(title_bar, layout::RowItem{true, 16.0f, 68.0f, 40.0f},
                {{kIdle, S::Button}, {kHover, S::Accent}, {kPressed, S::AccentPressed}},
                BorderSpec{{1.0f, 1.0f, 1.0f, 1.0f}, S::Border}, 10.0f);
    b.ui.nodes.at(back).pinned = true;
    const std::uint64_t back_text =
        b.text(back, layout::Fill{}, "Back", 15.0f, 1.5f, TextAlign::center(),
               {{kIdle, S::Text}, {kHover, S::TextOnAccent}, {kPressed, S::TextOnAccent}});
    b.ui.nodes.at(back_text).skip_layout_update = true;
    b.text(title_bar, layout::Inset{16.0f, 0.0f, 84.0f, 0.0f}, std::string(display_name(kind)),
           18.0f, 1.5f, TextAlign::left() | TextAlign::center(), {{kIdle, S::Text}});
    const std::uint64_t action_bar =
        b.panel(body, layout::Dock{false, true, kActionHeight, 1}, {{kIdle, S::Bar}},
                BorderSpec{{0.0f, 1.0f, 0.0f, 0.0f}, S::Divider});
    const std::uint64_t apply =
        b.panel(action_bar, layout::Inset{16.0f, 16.0f, 16.0f, 16.0f},
                {{kIdle, S::Accent}, {kHover, S::AccentHover}, {kPressed, S::AccentPressed}},
                std::nullopt, 10.0f);
    b.text(apply, layout::Fill{}, fmt::format("Set {} as Drelvane", display_name(kind)), 15.0f,
           1.5f, TextAlign::center(), {{kIdle, S::TextOnAccent}});

    // Passes a copy, because apply_style_bindings still reads `bindings` on the next line.
    register_bindings(id, bindings);
    apply_style_bindings(*scene, bindings, style);
    register_preview_nodes(id, back);
    scene->trigger_unlock_pulse();
    // The apply button is not put in the registry, unlike Back, so the caller has to take it from
    // this result.
    return {id, apply};
}

// Must be called without a lock on the scene registry: making or releasing a preview takes its
// write lock.
bool update_preview_page_preview(Engine& engine, const PickerState& picker, PreviewSlot& slot,
                                 bool service) {
    // Three cases have nothing to show: the service role, the picker itself being on screen, and
    // no scene chosen.
    if (service || picker.current_scene == picker.picker_scene || !picker.preview_kind) {
        return release_tile_preview(engine, slot);
    }
    PreviewRequest request;
    request.kind = *picker.preview_kind;
    const std::optional<std::uint64_t> area = preview_area_of(picker.current_scene);
    // The read locks end with this block, before create_tile_preview may ask for the write lock.
    // If the area is missing or not on screen, `request.wanted` is not set here, and an existing
    // preview loses its render target but keeps its scene.
    if (area) {
        auto registry = engine.scenes->read();
        if (!registry) {
            unwrap_failed();
        }
        if (core::engine::SharedScene shared = registry->find(picker.current_scene)) {
            auto page = shared->read();
            const UiManager* ui = page ? core::base::find_ui_manager(*page) : nullptr;
            if (ui != nullptr) {
                if (const auto on_screen = node_on_screen(*ui, *area, std::nullopt)) {
                    request.wanted = true;
                    request.rect = on_screen->first.to_array();
                    request.clip = on_screen->second.to_array();
                }
            }
        }
    }
    const bool changed = create_tile_preview(engine, slot, *picker.preview_kind, request);
    // Without a preview scene or an area there is nowhere to send the pointer.
    if (!slot.kind || !area) {
        return changed;
    }

    // The page takes the pointer; the preview shows what it did, in its own coordinates.
    std::optional<core::engine::InteractionState> remapped;
    // Taken out of the block so that the preview is written after the page's and the registry's
    // read locks are gone; the two scenes are not locked together.
    core::engine::SharedScene preview;
    {
        auto registry = engine.scenes->read();
        if (!registry) {
            unwrap_failed();
        }
        preview = registry->find(slot.scene);
        if (core::engine::SharedScene shared = registry->find(picker.current_scene)) {
            auto page = shared->read();
            const UiManager* ui = page ? core::base::find_ui_manager(*page) : nullptr;
            if (ui != nullptr) {
                if (const auto node = ui->nodes.find(*area); node != ui->nodes.end()) {
                    remapped = remap_interaction_state(page->interaction, page->viewport_rect,
                                                       node->second.layout_rect.to_array());
                }
            }
        }
    }
    // If the page or its area node is gone, the preview keeps the interaction it had.
    if (remapped && preview) {
        if (auto scene = preview->write()) {
            scene->interaction = *remapped;
        }
    }
    return changed;
}

// Goes from viewport fractions to window pixels and from there to fractions of `r`. With v = (0,
// 0, 1000, 800) and r = (100, 200, 400, 400), the point (0.5, 0.5) is pixel (500, 400) and becomes
// (1.0, 0.5). Points outside `r` are not clamped, so (0, 0) becomes (-0.25, -0.5).
core::engine::InteractionState remap_interaction_state(const core::engine::InteractionState& state,
                                                       const std::array<float, 4>& v,
                                                       const std::array<float, 4>& r) {
    core::engine::InteractionState out = state;
    // Written as a negated "greater than" so that NaN sizes also return here, before the divisions
    // below.
    if (!(v[2] > 0.0f && v[3] > 0.0f && r[2] > 0.0f && r[3] > 0.0f)) {
        return out;
    }
    const auto move = [&](glm::vec2 p) {
        return glm::vec2((p.x * v[2] + v[0] - r[0]) / r[2], (p.y * v[3] + v[1] - r[1]) / r[3]);
    };
    out.position = move(state.position);
    // A velocity is a difference of positions, so it is scaled but not shifted: in the example
    // above x grows by 2.5 and y by 2.
    out.velocity = glm::vec2(state.velocity.x * v[2] / r[2], state.velocity.y * v[3] / r[3]);
    for (core::engine::Ripple& ripple : out.ripple_slots) {
        ripple.position = move(ripple.position);
    }
    return out;
}

}  // namespace drelvane
