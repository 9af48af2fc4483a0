/*
 * Checks how the picker's state is filled from what a page registered, and how a click on a node
 * turns into an action while the settings page is open. The first test goes through the registry;
 * the second writes the state's fields by hand, so only the click rules are under test there.
 */
#include "picker/picker_state.h"

#include "picker/picker_registry.h"

#include <gtest/gtest.h>

#include <unordered_map>

namespace drelvane {
namespace {

using Code = PickerActionCode;

TEST(PickerStateTest, CreateTakesTheNodesThePageRegistered) {
    constexpr std::uint64_t kScene = 7200;
    register_settings_button(kScene, 30);
    register_option_buttons(kScene, {{70, 71, 1, 0}});
    register_slider(kScene, kMotionSlider, {40, 1, 2, 3});
    register_slider(kScene, kRenderScaleSlider, {42, 4, 5, 6});
    register_settings_nodes(kScene, {41, 43});
    const PickerState state = PickerState::create(kScene, true);
    EXPECT_EQ(state.settings_button, 30u);
    EXPECT_EQ(state.option_buttons, (std::vector<OptionButton>{{70, 71, 1, 0}}));
    EXPECT_EQ(state.slider_areas, (std::vector<std::uint64_t>{40, 42}));
    EXPECT_EQ(state.settings_nodes, (std::vector<std::uint64_t>{41, 43}));
    EXPECT_EQ(state.current_scene, kScene);
    EXPECT_TRUE(state.capture);
    EXPECT_FALSE(state.preview_kind.has_value());

    // Nothing is registered for this id: the single node stays unset and the lists are empty.
    const PickerState bare = PickerState::create(kScene + 1, false);
    EXPECT_FALSE(bare.settings_button.has_value());
    EXPECT_TRUE(bare.option_buttons.empty());
    EXPECT_TRUE(bare.slider_areas.empty());
}

TEST(PickerStateTest, OnTheOpenSettingsPageOnlyButtonsSlidersAndItsOwnNodesStayOpen) {
    PickerState state = PickerState::create(7300, false);
    state.settings_open = true;
    state.settings_button = 30;
    state.option_buttons = {{70, 71, 1, 0}, {72, 73, 4, 4}};
    state.slider_areas = {40};
    state.settings_nodes = {41, 42};
    const std::unordered_map<std::uint64_t, SceneKind> tiles = {{50, SceneKind::Tiles}};
    struct Case {
        std::uint64_t node;
        PickerAction action;
    };
    // Button 70 holds 1 and 0 and its action carries them as 0 and 1, which pins their order; 72
    // holds 4 twice and could not show it. An empty action leaves the page open, while node 50, a
    // tile in the map, closes it just as the unknown node 99 does.
    const Case cases[] = {
        {70, {Code::ChangeSetting, 0, 0, 1}},
        {72, {Code::ChangeSetting, 4, 0, 4}},
        {71, {Code::CloseSettings}},  // a button's label is not the button
        {40, {}},
        {41, {}},
        {42, {}},
        {30, {Code::CloseSettings}},
        {50, {Code::CloseSettings}},
        {99, {Code::CloseSettings}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(picker_action_at(state, c.node, tiles), c.action) << c.node;
    }
}

}  // namespace
}  // namespace drelvane
