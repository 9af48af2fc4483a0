/*
 * Checks the picker page's node tree without a window or a running engine. Each test first calls
 * `build`, which fills `page_` with the scene id and tiles that the other helpers look up, and
 * those that check rectangles then call `place` to lay the tree out. Colours are read as the
 * targets widgets head for, so a change of mark or theme can be checked at once, without stepping
 * the fade. The current style is shared by the whole process, so it is set back to dark around
 * each test.
 */
#include "picker/picker_page.h"

#include "base/panel.h"
#include "base/text/text_widget.h"
#include "base/ui_manager.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "picker/current_style.h"
#include "picker/picker_registry.h"
#include "picker/picker_state.h"
#include "picker/settings_page.h"
#include "picker/theme.h"
#include "settings.h"
#include "support/ui_test_hub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <variant>

namespace drelvane {
namespace {

using core::base::Panel;
using core::base::Rect;
using core::base::TextWidget;
using core::base::UiManager;
using core::engine::Engine;

// The picker page built on an engine that does not run; the test lays it out itself.
class PickerPageTest : public testing::Test {
  protected:
    void SetUp() override { set_current_style(DARK_STYLE); }
    // Theme tests leave the light style current; without this it would reach whatever runs next in
    // the same process.
    void TearDown() override { set_current_style(DARK_STYLE); }

    void build(std::optional<SceneKind> active) { page_ = build_picker_page(engine_, active); }

    // f(ui) under the picker scene's lock.
    void with_ui(const std::function<void(UiManager&)>& f) {
        // The registry is locked first, then the scene, and both stay held while `f` runs. So `f`
        // must not call `rect_of`, `visible` or `target`, which would ask for the same locks
        // again.
        auto registry = engine_.scenes->read();
        auto scene = registry->find(page_.page_scene)->write();
        f(core::base::ui_manager(*scene));
    }
    void place(float width, float height) {
        auto registry = engine_.scenes->read();
        auto scene = registry->find(page_.page_scene)->write();
        // No engine loop delivers messages here, so the viewport change is handed straight to the
        // UI manager. A scale factor of 1 keeps the expected rectangles in the same units as the
        // width and height passed in.
        core::engine::msg::ViewportChanged v;
        v.ui_viewport = {0, 0, width, height};
        v.scale_factor = 1.0f;
        core::base::ui_manager(*scene).handle_message(v, *scene, hub_.hub);
    }
    Rect rect_of(std::uint64_t node) {
        Rect r;
        with_ui([&](UiManager& ui) { r = ui.nodes.at(node).layout_rect; });
        return r;
    }
    bool visible(std::uint64_t node) {
        bool v = false;
        with_ui([&](UiManager& ui) { v = ui.nodes.at(node).visible; });
        return v;
    }
    // The colour the widget is heading for in that state: a fill, a border or a text colour.
    Rgba target(std::uint64_t node, std::int32_t state, bool border) {
        // No real colour has negative channels, so a widget of another type, or one with no entry
        // for that state, matches no style colour and fails the comparison. If several entries
        // share the state, the last one wins.
        Rgba out{-1, -1, -1, -1};
        with_ui([&](UiManager& ui) {
            core::base::Widget* w = ui.widgets.at(node).get();
            if (const auto* panel = dynamic_cast<Panel*>(w)) {
                if (border) {
                    for (const auto& b : panel->borders()) {
                        out = b.state == state ? b.target : out;
                    }
                } else {
                    for (const auto& f : panel->fills()) {
                        out = f.state == state ? f.target : out;
                    }
                }
            } else if (const auto* text = dynamic_cast<TextWidget*>(w)) {
                for (const auto& c : text->colors()) {
                    out = c.state == state ? c.target : out;
                }
            }
        });
        return out;
    }
    // A tile counts as active only when both the badge and its text show. The pointers lead into
    // `page_.tiles`, so they hold only until `build` replaces the page.
    std::vector<const PickerTile*> active_tiles() {
        std::vector<const PickerTile*> out;
        for (const PickerTile& t : page_.tiles) {
            if (visible(t.badge) && visible(t.badge_text)) {
                out.push_back(&t);
            }
        }
        return out;
    }

    Engine engine_ = Engine::new_service({});
    korvel_test::UiTestHub hub_;
    PickerPage page_;
};

TEST_F(PickerPageTest, ThirtyTilesInPickerOrderWithTheActiveOneMarked) {
    build(SceneKind::Love);
    ASSERT_EQ(page_.tiles.size(), kSceneCount);
    std::set<std::uint64_t> bases;
    for (std::size_t j = 0; j < page_.tiles.size(); ++j) {
        const PickerTile& t = page_.tiles[j];
        EXPECT_EQ(t.kind, picker_order()[j]);
        EXPECT_EQ(page_.tile_kinds.at(t.tile), t.kind);
        bases.insert(t.entity_base);
        const bool active = t.kind == SceneKind::Love;
        EXPECT_EQ(visible(t.badge), active);
        EXPECT_EQ(target(t.tile, 1, true), active ? DARK_STYLE.active_border : DARK_STYLE.border);
        EXPECT_EQ(target(t.name, 1, false), active ? DARK_STYLE.text : DARK_STYLE.text_muted);
        // Checked on unmarked tiles too: their badge is hidden but already carries its colour, so
        // what tells the active tile's badge apart is visibility alone.
        EXPECT_EQ(target(t.badge, 1, false), DARK_STYLE.accent_hover);
    }
    // The set drops duplicates, so a full count means no two tiles share a base.
    EXPECT_EQ(bases.size(), kSceneCount);
    // Each tile keeps 4096 entity ids to itself, clear of the next tile's and of the page's own.
    for (auto it = bases.begin(); std::next(it) != bases.end(); ++it) {
        EXPECT_GE(*std::next(it) - *it, 4096u);
    }
    {
        // This block lets go of both locks before `with_ui` below takes them again.
        auto registry = engine_.scenes->read();
        auto scene = registry->find(page_.page_scene)->write();
        // Ids handed out later must start past the last tile's range, or a new entity could land
        // among a preview's.
        EXPECT_GE(scene->next_entity_id, *bases.rbegin() + 4096);
    }
    // A preview the capture role builds from those ids draws before the badge above it.
    with_ui([&](UiManager& ui) {
        for (const PickerTile& t : page_.tiles) {
            EXPECT_GE(ui.widgets.at(t.badge)->entity_id(), t.entity_base + 4096);
        }
    });
    EXPECT_EQ(page_.logo_nodes.size(), 16u);
    ASSERT_EQ(active_tiles().size(), 1u);

    const PickerState state = PickerState::create(page_.page_scene, false);
    EXPECT_TRUE(state.settings_button.has_value());
    EXPECT_EQ(state.option_buttons.size(), 3u + 4 + 2 + 2 + 5 + 2 + 2);
    EXPECT_EQ(state.slider_areas.size(), 2u);
    EXPECT_EQ(state.settings_nodes.size(), 19u);
    const auto page = settings_page_of(page_.page_scene);
    ASSERT_TRUE(page.has_value());
    EXPECT_FALSE(visible(*page)) << "the settings page starts hidden";
    EXPECT_NE(std::find(state.settings_nodes.begin(), state.settings_nodes.end(), *page),
              state.settings_nodes.end());
}

// Once start-up is done the page has nothing left that moves: its steps lay nothing out and
// write none of the hidden logo's entities.
TEST_F(PickerPageTest, WithTheStartUpLogoHiddenThePageComesToRest) {
    build(std::nullopt);
    place(1280, 720);
    // Both locks are held to the end of the test, so the fixture's locking helpers cannot be used
    // from here on; the nodes are reached through `ui` instead.
    auto registry = engine_.scenes->read();
    auto scene = registry->find(page_.page_scene)->write();
    // One tick of 1/64 s, with a layout only if the update reports a change. The UI is taken out
    // of the scene for this, as `layout` needs the scene as an argument. Returns whether anything
    // moved.
    const auto step = [&] {
        bool moved = false;
        scene->with_ui_taken_out([&](core::engine::SceneUi& ui) {
            moved = ui.update(1.0f / 64.0f);
            if (moved) {
                ui.layout(hub_.hub, *scene);
            }
        });
        return moved;
    };
    EXPECT_TRUE(step()) << "the logo pulses while it is shown";

    UiManager& ui = core::base::ui_manager(*scene);
    std::vector<core::engine::Entity*> logo;
    for (const std::uint64_t node : page_.logo_nodes) {
        ui.nodes.at(node).visible = false;
        // A node without a widget has no entity to watch; the count below would then fall short of
        // 16.
        if (const auto widget = ui.widgets.find(node); widget != ui.widgets.end()) {
            logo.push_back(scene->find_entity(widget->second->entity_id()));
        }
    }
    ASSERT_EQ(logo.size(), 16u);  // the overlay and the logo's fifteen layers
    EXPECT_TRUE(step()) << "the hiding is drawn once";
    for (core::engine::Entity* entity : logo) {
        ASSERT_NE(entity, nullptr);
        EXPECT_FALSE(entity->visible);
        // No renderer runs to clear these flags, so the test does it. A flag found set at the end
        // must then come from a later step.
        entity->uniforms_dirty = entity->transform.dirty = entity->visibility_dirty = false;
    }
    // The colours the build gave the page fade in over a fifth of a second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // At 1/64 s a step, a fifth of a second is about 13 steps. The deadline is in real time and
    // only stops an endless loop.
    while (step()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the page never comes to rest";
    }
    // 64 steps make one second of UI time, so a movement that merely pauses for a few steps is
    // caught too.
    for (int i = 0; i < 64; ++i) {
        EXPECT_FALSE(step()) << "step " << i;
    }
    for (const core::engine::Entity* entity : logo) {
        EXPECT_FALSE(entity->uniforms_dirty || entity->transform.dirty || entity->visibility_dirty);
    }
}

TEST_F(PickerPageTest, NoActiveSceneMarksNoTile) {
    build(std::nullopt);
    EXPECT_TRUE(active_tiles().empty());
    for (const PickerTile& t : page_.tiles) {
        EXPECT_EQ(target(t.tile, 1, true), DARK_STYLE.border);
        EXPECT_EQ(target(t.name, 1, false), DARK_STYLE.text_muted);
    }
}

TEST_F(PickerPageTest, LandscapeGridHasUpToFourColumnsAndPortraitOne) {
    build(SceneKind::PlasmaRing);
    struct Case {
        float width;
        float height;
        Rect first;
        Rect fifth;
    };
    // The fifth tile shows where rows wrap. At 1000 wide, three columns of (1000 - 64) / 3 = 312
    // put it second in row two, at x = 16 + 312 + 16 = 344. At 720 x 1280 the single column puts
    // it four steps of 252 down, at y = 1088.
    const Case cases[] = {
        // (1280 - 5 gaps) / 4 columns of 300; rows of 236 with gaps of 16 below the bar.
        {1280, 720, {16, 80, 300, 236}, {16, 332, 300, 236}},
        {1000,
         720,
         {16, 80, (1000 - 64) / 3.0f, 236},
         {16 + 16 + (1000 - 64) / 3.0f, 332, (1000 - 64) / 3.0f, 236}},
        {720, 1280, {16, 80, 688, 236}, {16, 80 + 4 * 252, 688, 236}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        place(c.width, c.height);
        const Rect first = rect_of(page_.tiles[0].tile);
        const Rect fifth = rect_of(page_.tiles[4].tile);
        for (const auto& [got, want] : {std::pair(first, c.first), std::pair(fifth, c.fifth)}) {
            EXPECT_NEAR(got.x, want.x, 0.5f);
            EXPECT_NEAR(got.y, want.y, 0.5f);
            EXPECT_NEAR(got.width, want.width, 0.5f);
            EXPECT_NEAR(got.height, want.height, 0.5f);
        }
        const Rect preview = rect_of(page_.tiles[0].preview);
        EXPECT_NEAR(preview.x, first.x + 16, 0.5f);
        EXPECT_NEAR(preview.height, 236 - 34 - 32, 0.5f);
    }
    const auto button = settings_button_of(page_.page_scene);
    ASSERT_TRUE(button.has_value());
    // The last case left the page in portrait. At 1280 wide the button ends 16 short of the right
    // edge: 1224 + 40 + 16.
    place(1280, 720);
    EXPECT_EQ(rect_of(*button), (Rect{1224, 12, 40, 40}));
}

TEST_F(PickerPageTest, MarkingAnotherSceneMovesBorderBadgeAndNameAndThemesKeepIt) {
    build(SceneKind::PlasmaRing);
    mark_active_scene(engine_, page_.tiles, page_.page_scene, SceneKind::Clouds);
    const auto active = active_tiles();
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0]->kind, SceneKind::Clouds);
    const PickerTile& plasma = page_.tiles[0];
    ASSERT_EQ(plasma.kind, SceneKind::PlasmaRing);
    EXPECT_EQ(target(active[0]->tile, 1, true), DARK_STYLE.active_border);
    EXPECT_EQ(target(active[0]->name, 1, false), DARK_STYLE.text);
    EXPECT_EQ(target(plasma.tile, 1, true), DARK_STYLE.border);
    EXPECT_EQ(target(plasma.name, 1, false), DARK_STYLE.text_muted);

    Settings light;
    light.theme = Theme::Light;
    // The repaint has to follow the mark as it was moved to Clouds, not as the page was built with
    // PlasmaRing.
    EXPECT_EQ(apply_theme(engine_, page_.page_scene, light), LIGHT_STYLE);
    EXPECT_EQ(target(active[0]->tile, 1, true), LIGHT_STYLE.active_border);
    EXPECT_EQ(target(active[0]->name, 1, false), LIGHT_STYLE.text);
    EXPECT_EQ(target(plasma.tile, 1, true), LIGHT_STYLE.border);
    EXPECT_EQ(target(plasma.name, 1, false), LIGHT_STYLE.text_muted);
}

TEST_F(PickerPageTest, ALightThemeRepaintsEveryBoundNodeAndTheChoiceRows) {
    build(SceneKind::PlasmaRing);
    Settings light;
    light.theme = Theme::Light;
    apply_theme(engine_, page_.page_scene, light);
    EXPECT_EQ(current_style(), LIGHT_STYLE);
    const auto bindings = bindings_of(page_.page_scene);
    ASSERT_TRUE(bindings.has_value());
    // Keeps the loop below from passing on an empty or nearly empty list.
    EXPECT_GT(bindings->size(), 200u);
    for (const StyleBinding& b : *bindings) {
        EXPECT_EQ(target(b.node, b.state, b.border == 1), style_color(LIGHT_STYLE, b.slot))
            << b.node << " state " << b.state << " slot " << int(b.slot);
    }
    // A choice button's colours depend on whether its option is the current one, so they are
    // worked out from the settings instead of a fixed slot.
    const auto buttons = option_buttons_of(page_.page_scene);
    ASSERT_TRUE(buttons.has_value());
    for (const OptionButton& b : *buttons) {
        const bool selected = b.option == current_option(light, b.setting);
        EXPECT_EQ(target(b.button, 1, false), selected ? LIGHT_STYLE.accent : LIGHT_STYLE.button);
        EXPECT_EQ(target(b.button, 2, false),
                  selected ? LIGHT_STYLE.accent_hover : LIGHT_STYLE.hover_fill);
        EXPECT_EQ(target(b.button, 1, true), LIGHT_STYLE.border);
        EXPECT_EQ(target(b.text, 3, false),
                  selected ? LIGHT_STYLE.text_on_accent : LIGHT_STYLE.text);
    }
}

TEST_F(PickerPageTest, SliderMovesAtOnceAndPinsAtItsEnds) {
    build(SceneKind::PlasmaRing);
    place(1280, 720);
    const auto motion = slider_of(page_.page_scene, kMotionSlider);
    ASSERT_TRUE(motion.has_value());
    const Rect area = rect_of(motion->area);
    EXPECT_EQ(area.width, 148.0f);
    struct Case {
        float value;
        float knob_x;
        const char* text;
    };
    // An 18 wide knob in a 148 wide area can travel 130, so 1.0 sits halfway at 65. A value of 9.0
    // pins the knob at 130, yet the text still shows the number passed in.
    for (const Case c :
         {Case{0.0f, 0.0f, "Off"}, Case{1.0f, 65.0f, "1.0x"}, Case{9.0f, 130.0f, "9.0x"}}) {
        // No `place` follows, so the rectangles read next must already be moved by this call.
        update_slider(engine_, page_.page_scene, kMotionSlider, c.value);
        const Rect knob = rect_of(motion->knob);
        EXPECT_NEAR(knob.x - area.x, c.knob_x, 0.01f) << c.value;
        EXPECT_NEAR(knob.width, 18.0f, 0.01f);
        // The fill ends under the knob's middle, half of 18 past its left edge: 65 + 9 = 74 for
        // 1.0, half the area.
        EXPECT_NEAR(rect_of(motion->fill).width, c.knob_x + 9.0f, 0.01f);
        with_ui([&](UiManager& ui) {
            // Casting to a reference throws if the widget is not text, which fails the test
            // instead of reading through a null pointer.
            EXPECT_EQ(dynamic_cast<TextWidget&>(*ui.widgets.at(motion->value_text)).text(), c.text);
        });
    }
}

}  // namespace
}  // namespace drelvane
