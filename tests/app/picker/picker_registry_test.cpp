/*
 * Checks the lookup tables that tie a scene's UI nodes to their roles on the page. Values go in
 * under kScene and are read back under it and under neighbouring scene ids, so a lookup that
 * ignored the scene would fail. The tests share kScene and do not collide because each registers
 * different kinds of entries.
 */
#include "picker/picker_registry.h"

#include <gtest/gtest.h>

#include <vector>

namespace drelvane {
namespace {

// Scene ids of their own: the registries are process-wide.
constexpr std::uint64_t kScene = 7100;

TEST(PickerRegistryTest, ASliderRegisteredTwiceKeepsOnlyItsLaterNodes) {
    register_slider(kScene, kMotionSlider, {1, 2, 3, 4});
    register_slider(kScene, kRenderScaleSlider, {5, 6, 7, 8});
    register_slider(kScene, kMotionSlider, {9, 10, 11, 12});
    EXPECT_EQ(slider_of(kScene, kMotionSlider), (SliderNodes{9, 10, 11, 12}));
    // A slider's first node is its area. 5 comes before 9 although the motion slider was
    // registered first.
    EXPECT_EQ(slider_areas_of(kScene), (std::vector<std::uint64_t>{5, 9}));

    struct Case {
        std::uint64_t node;
        std::uint8_t slider;
    };
    // Only the area leads back to a slider: 10 is a later node of the live motion slider, 1 the
    // area of the replaced one.
    for (const Case c : {Case{9, kMotionSlider}, Case{5, kRenderScaleSlider}, Case{1, kNoSlider},
                         Case{10, kNoSlider}}) {
        EXPECT_EQ(slider_of_node(kScene, c.node), c.slider) << c.node;
    }
    EXPECT_EQ(slider_of_node(kScene + 1, 9), kNoSlider) << "another scene";
    EXPECT_FALSE(slider_of(kScene + 1, kMotionSlider).has_value());
}

TEST(PickerRegistryTest, SetBindingSlotChangesOnlyTheMatchingBindingsOfThatScene) {
    register_bindings(kScene, {{20, 1, 1, 5}, {20, 1, 0, 1}, {20, 2, 1, 5}, {21, 1, 1, 5}});
    register_bindings(kScene + 1, {{20, 1, 1, 5}});
    // The first three values after the scene select the binding, and the fourth is overwritten.
    // The other entries each differ from that key in one value, so dropping a comparison would
    // change one of them.
    set_binding_slot(kScene, 20, 1, 1, 18);
    set_binding_slot(kScene + 2, 20, 1, 1, 18);  // no bindings: nothing to change
    EXPECT_EQ(bindings_of(kScene),
              (StyleBindings{{20, 1, 1, 18}, {20, 1, 0, 1}, {20, 2, 1, 5}, {21, 1, 1, 5}}));
    EXPECT_EQ(bindings_of(kScene + 1), (StyleBindings{{20, 1, 1, 5}}));
    EXPECT_FALSE(bindings_of(kScene + 2).has_value());
}

TEST(PickerRegistryTest, LookupsFindWhatTheirSceneRegisteredAndNothingElse) {
    register_option_buttons(kScene, {{30, 31, 0, 2}, {32, 33, 1, 2}});
    EXPECT_EQ(option_button_of_node(kScene, 32), (OptionButton{32, 33, 1, 2}));
    EXPECT_FALSE(option_button_of_node(kScene, 33).has_value()) << "a label is no button";
    EXPECT_FALSE(option_buttons_of(kScene + 1).has_value());

    register_settings_page(kScene, 40);
    register_settings_button(kScene, 41);
    register_resolution_label(kScene, 42);
    register_preview_area(kScene, 43);
    register_preview_nodes(kScene, 44);
    EXPECT_EQ(settings_page_of(kScene), 40u);
    EXPECT_EQ(settings_button_of(kScene), 41u);
    EXPECT_EQ(resolution_label_of(kScene), 42u);
    EXPECT_EQ(preview_area_of(kScene), 43u);
    EXPECT_EQ(preview_nodes_of(kScene), 44u);
    EXPECT_FALSE(settings_page_of(kScene + 1).has_value());
    EXPECT_FALSE(preview_area_of(kScene + 1).has_value());

    // With nothing registered this lookup gives an empty list, not an empty optional.
    EXPECT_TRUE(settings_nodes_of(kScene + 1).empty());
    register_settings_nodes(kScene, {1, 2});
    register_settings_nodes(kScene, {3});
    EXPECT_EQ(settings_nodes_of(kScene), std::vector<std::uint64_t>{3});
}

}  // namespace
}  // namespace drelvane
