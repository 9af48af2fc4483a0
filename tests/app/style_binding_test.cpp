/*
 * Checks that a list of style bindings turns into colour calls on a scene's widgets, and that the
 * registry holds one such list per scene id. A recording widget stands in for real ones, so the
 * calls can be compared as an exact sequence.
 */
#include "picker/style_binding.h"

#include "base/ui_manager.h"
#include "engine/scene.h"
#include "picker/picker_registry.h"
#include "scenes/scene_spawn.h"

#include <gtest/gtest.h>

#include <vector>

namespace drelvane {
namespace {

// Remembers every colour it is given.
struct ColourLog final : core::base::Widget {
    struct Call {
        std::int32_t state;
        bool border;
        Rgba colour;
        bool operator==(const Call&) const = default;
    };
    // Not owned: clones copy the pointer and write to the same log, so the vector must outlive
    // every copy.
    std::vector<Call>* calls;
    explicit ColourLog(std::vector<Call>* log) : calls(log) {}
    std::uint64_t entity_id() const override { return 0; }
    void update(core::engine::Scene&, const core::base::UiNode&) override {}
    std::unique_ptr<Widget> box_clone() const override {
        return std::make_unique<ColourLog>(*this);
    }
    bool is_animating() const override { return false; }
    void set_color(std::int32_t state, const Rgba& c) override {
        calls->push_back({state, false, c});
    }
    void set_border_color(std::int32_t state, const Rgba& c) override {
        calls->push_back({state, true, c});
    }
};

TEST(StyleBindingTest, BindingsPaintTheirWidgetsInOrderAndSkipNodesWithoutOne) {
    // Declared before the scene, so it is destroyed after the widgets that point to it.
    std::vector<ColourLog::Call> calls;
    core::engine::Scene scene(1, app_scene_camera());
    core::base::UiManager& ui = core::base::ui_manager(scene);
    const std::uint64_t a =
        ui.spawn_widget(ColourLog(&calls), std::nullopt, core::base::layout::Fill{});
    const std::uint64_t bare = ui.spawn_node(std::nullopt);
    // {a, 2, 0, 4} must give state 2 the hover fill, and {a, 1, 1, 18} must give state 1 the
    // active border. The bare node and the unknown id a + 1000 add no call.
    const StyleBindings bindings = {
        {a, 2, 0, 4}, {bare, 1, 0, 0}, {a, 1, 1, 18}, {a + 1000, 1, 0, 0}};
    apply_style_bindings(scene, bindings, LIGHT_STYLE);
    EXPECT_EQ(calls, (std::vector<ColourLog::Call>{{2, false, LIGHT_STYLE.hover_fill},
                                                   {1, true, LIGHT_STYLE.active_border}}));
    ASSERT_NE(scene.ui, nullptr) << "the UI is put back";
}

TEST(StyleBindingTest, RegistryKeepsTheLatestListPerScene) {
    EXPECT_FALSE(bindings_of(900).has_value());
    register_bindings(900, {{1, 1, 0, 0}});
    register_bindings(900, {{2, 3, 1, 5}});
    // An empty list still counts as registered: it reads back as an empty list, not as nullopt.
    register_bindings(901, {});
    EXPECT_EQ(bindings_of(900), (StyleBindings{{2, 3, 1, 5}}));
    EXPECT_EQ(bindings_of(901), StyleBindings{});
}

}  // namespace
}  // namespace drelvane
