/*
 * Builds the picker page as a scene of its own and later moves the active mark between its tiles.
 * The build registers a scene, locks it, spawns the tiles, title bar, settings page and logo cover
 * through one PageBuilder, and registers the node ids and colour bindings under the page's scene
 * id. mark_active_scene then changes the live widgets first and the registered bindings second, so
 * that a theme repaint agrees with what is on screen.
 */
#include "picker/picker_page.h"

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "base/font/shared_font.h"
#include "base/panel.h"
#include "base/svg/svg_widget.h"
#include "base/text/text_widget.h"
#include "base/ui_manager.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "picker/current_style.h"
#include "picker/glyph_box.h"
#include "picker/page_builder.h"
#include "picker/picker_registry.h"
#include "picker/scene_ui_access.h"
#include "picker/settings_page.h"
#include "scenes/scene_spawn.h"
#include "settings.h"
#include "util/panic.h"

namespace drelvane {

namespace {

using core::base::TextAlign;
using core::base::UiManager;
using namespace core::base::layout;
using core::base::kNodeHover;
using core::base::kNodeIdle;
using core::base::kNodePressed;

constexpr float kBarHeight = 64.0f;
constexpr float kTileHeight = 236.0f;
constexpr float kTileGap = 16.0f;
constexpr float kMinTileWidth = 300.0f;
constexpr std::uint64_t kMaxColumns = 4;
// Entity ids set aside for each tile's preview; build_tile advances the scene's counter by this
// much.
constexpr std::uint64_t kTileEntityIds = 4096;
constexpr char32_t kGearGlyph = 0xE000;
constexpr float kGearSize = 44.6875f;
constexpr float kMarkSize = 43.333332f;
constexpr float kMarkHeight = 43.333336f;
constexpr float kMarkScale = 2.0f / 3.0f;  // 65-unit glyph cells down to the mark's height

// Shared end for a lock that can't be taken and for a page scene that isn't found: neither leaves
// a page to build, so the process panics.
[[noreturn]] void unwrap_failed() {
    core::util::panic("called `Result::unwrap()` on an `Err` value");
}

// Encodes one code point as UTF-8, picking one to four bytes by its size. 0xE001 takes the
// three-byte branch and becomes EE 80 81. The value isn't checked, so callers must pass a valid
// code point.
std::string utf8(char32_t c) {
    std::string out;
    const auto u = static_cast<std::uint32_t>(c);
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
    return out;
}

// The title mark: three layers of the logo glyphs, dark to bright green.
void build_title_mark(PageBuilder& b, std::uint64_t bar) {
    struct Layer {
        char32_t glyph;
        Rgba color;
    };
    const std::array<Layer, 3> layers = {{
        {0xE001, {0.0f, 0.118f, 0.0f, 1.0f}},
        {0xE002, {0.0f, 0.502f, 0.0f, 1.0f}},
        {0xE003, {0.0f, 1.0f, 0.0f, 1.0f}},
    }};
    for (const Layer& layer : layers) {
        const InkBox box = glyph_ink_box_or_default(layer.glyph);
        // Each layer is offset from the same 16-unit margin by its own ink box, so the three
        // overlap as they do in the glyph cell instead of standing side by side. A glyph the font
        // lacks gets x 0 and width 45, which gives an offset of 16 and a width of 30.
        b.fixed_text(
            bar, RowItem{false, 16.0f + box[0] * kMarkScale, box[2] * kMarkScale, kMarkHeight},
            utf8(layer.glyph), kMarkSize, 0.0f, TextAlign::left() | TextAlign::top(), layer.color);
    }
}

// Spawns one tile with its preview area, name and badge, and returns the ids that
// mark_active_scene needs to restyle it. The nodes that only carry layout or preview are
// transparent and non-interactive, which leaves the pointer to the tile node, the one tile_kinds
// is keyed by.
PickerTile build_tile(PageBuilder& b, core::engine::Scene& scene, std::uint64_t content,
                      std::uint64_t index, SceneKind kind, bool active) {
    PickerTile t;
    t.kind = kind;
    t.tile = b.panel(
        content,
        ByOrientation{Grid{kTileHeight, kTileGap, index, 1},
                      AutoGrid{kMinTileWidth, kTileHeight, kTileGap, index, kMaxColumns}},
        {{kNodeIdle, StyleSlot::Tile}, {kNodeHover, StyleSlot::HoverFill}},
        BorderSpec{{1.0f, 1.0f, 1.0f, 1.0f}, active ? StyleSlot::ActiveBorder : StyleSlot::Border},
        10.0f);
    const std::uint64_t area = b.fixed_panel(t.tile, Dock{false, true, 34.0f, 0}, kTransparent);
    b.set_interactive(area, false);
    t.preview = b.fixed_panel(area, Inset{16.0f, 16.0f, 16.0f, 16.0f}, kTransparent);
    b.set_interactive(t.preview, false);
    // Reserved before the badge is made: the capture role builds the preview's scene from
    // these ids into the page itself, and a lower id draws first, so the badge stays on top.
    t.entity_base = scene.next_entity_id;
    // With a counter at 1000 the preview owns ids 1000 to 5095, and what is made next starts at
    // 5096. A preview that used more than its 4096 ids would run into those of the name and badge.
    scene.next_entity_id += kTileEntityIds;
    t.name =
        b.text(t.tile, Dock{false, true, 34.0f, 1}, std::string(display_name(kind)), 14.0f, 2.0f,
               TextAlign::center(), {{kNodeIdle, active ? StyleSlot::Text : StyleSlot::TextMuted}});
    b.set_interactive(t.name, false);
    const std::uint64_t badge_row = b.fixed_panel(area, Dock{true, true, 30.0f, 0}, kTransparent);
    b.set_interactive(badge_row, false);
    const std::uint64_t badge_slot =
        b.fixed_panel(badge_row, Dock{false, false, 66.0f, 1}, kTransparent);
    b.set_interactive(badge_slot, false);
    // Made in the accent and bound to its brighter hover shade, which the first painting of
    // the bindings fades to.
    core::base::Panel badge(scene);
    badge.set_color(kNodeIdle, b.style.accent);
    badge.set_corner_radius(10.0f);
    t.badge = b.ui.spawn_widget(std::move(badge), badge_slot, Inset{0.0f, 8.0f, 8.0f, 0.0f});
    b.bind(t.badge, kNodeIdle, StyleSlot::AccentHover);
    b.set_interactive(t.badge, false);
    // The badge is built for inactive tiles too and only hidden, so changing the active scene is a
    // matter of flipping visibility, with no nodes to add or remove.
    b.set_visible(t.badge, active);
    t.badge_text = b.text(t.badge, Fill{}, "Active", 14.0f, 2.0f, TextAlign::center(),
                          {{kNodeIdle, StyleSlot::TextOnAccent}});
    b.set_visible(t.badge_text, active);
    return t;
}

// Finds a logo glyph's outline in the shared font. An invalid code point or an absent glyph
// panics, the latter with the caller's message, as the logo has no fallback shape.
const core::base::SvgPath& logo_path(char32_t code_point, const char* missing) {
    if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        core::util::panic("logo glyph is a valid codepoint");
    }
    const auto font = core::base::shared_font();
    const auto found = font->glyphs.find(static_cast<std::uint32_t>(code_point));
    if (found == font->glyphs.end()) {
        core::util::panic(missing);
    }
    return found->second;
}

// The black cover with the pulsing logo that hides the page until its first frames are out.
std::vector<std::uint64_t> build_logo_overlay(PageBuilder& b, std::uint64_t root) {
    // Collects the cover, the disc and two nodes for each of the seven petals, 16 in all. The
    // transparent holder isn't in the list.
    std::vector<std::uint64_t> nodes;
    const std::uint64_t overlay = b.fixed_panel(root, Fill{}, {0.0f, 0.0f, 0.0f, 1.0f});
    nodes.push_back(overlay);
    // The logo's size as stored: the width is the float just above 96.
    const std::uint64_t holder =
        b.fixed_panel(overlay, Centered{96.000008f, 138.66667f}, kTransparent);
    // A path widget stretches its path's bounds over its node, so each layer gets the part of
    // the logo box its bounds cover; over the whole box every petal would fill it.
    const auto add = [&](char32_t glyph, core::base::SvgKind kind, const char* missing) {
        core::base::SvgWidget widget(b.scene, logo_path(glyph, missing), kind);
        const auto& u = widget.bounds();
        // Bounds are left, top, right, bottom as fractions of the logo box, while Fraction takes a
        // position and a size: (0.25, 0.1, 0.75, 0.6) becomes (0.25, 0.1, 0.5, 0.5).
        const Fraction place{u[0], u[1], u[2] - u[0], u[3] - u[1]};
        nodes.push_back(b.ui.spawn_widget(std::move(widget), holder, place));
    };
    using core::base::SvgKind;
    add(0xE001, SvgKind::Dim, "logo disc path exists");
    for (const char32_t glyph : {0xE013, 0xE014, 0xE010, 0xE011, 0xE015, 0xE016, 0xE012}) {
        // Splits the petals into two groups: 0xE013 to 0xE016 get the early kinds, 0xE010 to
        // 0xE012 the late ones. Within a petal the glow is spawned before the pulse.
        const bool early = glyph >= 0xE013;
        add(glyph, early ? SvgKind::Glow : SvgKind::GlowLate, "logo petal path exists");
        add(glyph, early ? SvgKind::Pulse : SvgKind::PulseLate, "logo petal path exists");
    }
    return nodes;
}

}  // namespace

// Creates the page's scene and fills it while holding that scene's write lock until the return.
// `active` picks the tile that starts out marked; with none, every tile starts unmarked.
PickerPage build_picker_page(core::engine::Engine& engine, std::optional<SceneKind> active) {
    PickerPage page;
    {
        // The registry is locked only inside this block and the next one, so neither lock is still
        // held when the scene's own lock is taken below.
        auto registry = engine.scenes->write();
        if (!registry) {
            unwrap_failed();
        }
        page.page_scene = register_scene_with_camera(*registry, app_scene_camera());
    }
    core::engine::SharedScene shared;
    {
        auto registry = engine.scenes->read();
        if (!registry) {
            unwrap_failed();
        }
        // The shared handle is copied out so that the scene can be used after the registry is
        // unlocked.
        shared = registry->find(page.page_scene);
    }
    if (!shared) {
        unwrap_failed();
    }
    auto guard = shared->write();
    if (!guard) {
        unwrap_failed();
    }
    core::engine::Scene& scene = *guard;
    // The scene gets a fresh UiManager, which is what makes the downcast two lines below valid.
    scene.ui = std::make_unique<UiManager>();
    // Interaction is still off when this function returns; nothing in it switches it on again.
    scene.interaction_enabled = false;
    UiManager& ui = static_cast<UiManager&>(*scene.ui);
    const std::uint64_t id = page.page_scene;

    // One snapshot of the style serves the whole build. If another thread sets a new style
    // meanwhile, the spawned widgets and the final painting still agree with each other.
    const Style style = current_style();
    const Settings settings = current_settings();
    StyleBindings bindings;
    // The builder refers to these locals and to the locked scene, so it must not outlive this
    // function.
    PageBuilder b{scene, ui, style, bindings};

    const std::uint64_t root = b.panel(std::nullopt, Fill{}, {{kNodeIdle, StyleSlot::Page}});
    const std::uint64_t content =
        b.panel(root, Dock{true, true, kBarHeight, 1}, {{kNodeIdle, StyleSlot::Page}});
    ui.nodes.at(content).scrollable = true;
    const auto& order = picker_order();
    // The position in picker_order is also the tile's grid index, so that list alone decides the
    // order on the page.
    for (std::uint64_t j = 0; j < order.size(); ++j) {
        const SceneKind kind = order[j];
        PickerTile tile = build_tile(b, scene, content, j, kind, active == kind);
        page.tile_kinds.emplace(tile.tile, kind);
        page.tiles.push_back(tile);
    }
    // Track and thumb are made with an empty layout and handed to the UI manager, which ties them
    // to the content node.
    const std::uint64_t track =
        b.panel(content, Empty{}, {{kNodeIdle, StyleSlot::ScrollTrack}}, std::nullopt, 10.0f);
    const std::uint64_t thumb =
        b.panel(content, Empty{}, {{kNodeIdle, StyleSlot::ScrollThumb}}, std::nullopt, 10.0f);
    ui.attach_scrollbar(content, track, thumb);
    ui.scrollbar_radius = 10.0f;

    const std::uint64_t bar =
        b.panel(root, Dock{true, true, kBarHeight, 0}, {{kNodeIdle, StyleSlot::Bar}},
                BorderSpec{{0.0f, 0.0f, 0.0f, 1.0f}, StyleSlot::Divider});
    ui.nodes.at(bar).pinned = true;
    build_title_mark(b, bar);
    b.text(bar, Inset{54.0f, 0.0f, 0.0f, 0.0f}, "Drelvanes", 25.0f, 1.0f,
           TextAlign::left() | TextAlign::center(), {{kNodeIdle, StyleSlot::Text}});
    const std::uint64_t settings_button =
        b.panel(bar, RowItem{true, 16.0f, 40.0f, 40.0f},
                {{kNodeIdle, StyleSlot::Button},
                 {kNodeHover, StyleSlot::Accent},
                 {kNodePressed, StyleSlot::AccentPressed}},
                BorderSpec{{1.0f, 1.0f, 1.0f, 1.0f}, StyleSlot::Border}, 10.0f);
    ui.nodes.at(settings_button).pinned = true;
    const std::uint64_t gear =
        b.text(settings_button, Inset{0.0f, gear_centering(kGearGlyph), 0.0f, 0.0f},
               utf8(kGearGlyph), kGearSize, 0.0f, TextAlign::center(),
               {{kNodeIdle, StyleSlot::Text},
                {kNodeHover, StyleSlot::TextOnAccent},
                {kNodePressed, StyleSlot::TextOnAccent}});
    ui.nodes.at(gear).skip_layout_update = true;

    SettingsPageNodes s = build_settings_page(b, root, settings);
    // The render-scale rows start hidden while the resolution is automatic.
    set_render_scale_row_visible(ui, s.render_scale_rows, !settings.resolution_auto);

    // From here on the ids are filed under the page's scene id, the same key mark_active_scene
    // uses to reach the bindings.
    register_render_scale_rows(id, s.render_scale_rows);
    register_settings_preview_nodes(id, {s.preview_box, s.title_bar});
    register_option_buttons(id, s.option_buttons);
    register_slider(id, kMotionSlider, s.motion);
    register_slider(id, kRenderScaleSlider, s.render_scale);
    std::vector<std::uint64_t> settings_nodes = {s.page, s.title_bar, s.body, s.title,
                                                 s.scroll_content};
    settings_nodes.insert(settings_nodes.end(), s.rows.begin(), s.rows.end());
    settings_nodes.push_back(s.version_label);
    // The scrollbar is part of the page: a press on it scrolls and must not close the page.
    settings_nodes.push_back(s.scrollbar_track);
    settings_nodes.push_back(s.scrollbar_thumb);
    register_settings_nodes(id, std::move(settings_nodes));
    register_resolution_label(id, s.resolution_label);
    // This has to follow the last node coloured from a slot. The logo cover built further down
    // uses no slots, so it adds no binding that would be missed.
    register_bindings(id, bindings);

    // Paints the bindings for the first time; this is where the badges leave the plain accent they
    // were made in.
    apply_style_bindings(scene, bindings, style);
    register_settings_button(id, settings_button);
    register_settings_page(id, s.page);

    // Built after all the other nodes: lower ids draw first, so the cover ends up over the tiles,
    // the bar and the settings page.
    page.logo_nodes = build_logo_overlay(b, root);
    register_preview_anchor_nodes(id, {bar, s.scrollbar_track});
    return page;
}

// Moves the active look to the tile of `kind`. An empty `kind` equals no tile's kind, so every
// mark is cleared. The work is done in two passes, the widgets under the scene's lock and the
// bindings after it.
void mark_active_scene(core::engine::Engine& engine, const std::vector<PickerTile>& tiles,
                       std::uint64_t picker_scene, std::optional<SceneKind> kind) {
    const Style style = current_style();
    const bool marked =
        with_scene_ui_manager(engine, picker_scene, [&](core::engine::Scene&, UiManager& ui) {
            for (const PickerTile& tile : tiles) {
                const bool active = kind == tile.kind;
                // A tile whose widget is gone or null is skipped, and the others are still
                // updated.
                if (const auto w = ui.widgets.find(tile.tile); w != ui.widgets.end() && w->second) {
                    w->second->set_border_color(kNodeIdle,
                                                active ? style.active_border : style.border);
                }
                if (const auto w = ui.widgets.find(tile.name); w != ui.widgets.end() && w->second) {
                    w->second->set_color(kNodeIdle, active ? style.text : style.text_muted);
                }
                // The badge and its text each have their own visible flag, so both are switched,
                // just as build_tile set both.
                for (const std::uint64_t node : {tile.badge, tile.badge_text}) {
                    if (const auto n = ui.nodes.find(node); n != ui.nodes.end()) {
                        n->second.visible = active;
                    }
                }
            }
        });
    // If the scene's UI couldn't be reached, the bindings stay as they were and still match the
    // unchanged widgets.
    if (!marked) {
        return;
    }
    // After the scene's lock is gone: no registry lock is taken under a scene lock.
    for (const PickerTile& tile : tiles) {
        const bool active = kind == tile.kind;
        // The number after the state is the part PageBuilder::bind recorded: 1 for the tile's
        // border, 0 for the name's text colour. Without this pass the next theme change would
        // paint the old marking back.
        set_binding_slot(picker_scene, tile.tile, kNodeIdle, 1,
                         slot_index(active ? StyleSlot::ActiveBorder : StyleSlot::Border));
        set_binding_slot(picker_scene, tile.name, kNodeIdle, 0,
                         slot_index(active ? StyleSlot::Text : StyleSlot::TextMuted));
    }
}

}  // namespace drelvane
