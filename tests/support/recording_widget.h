#pragma once

// A widget that draws nothing but remembers what the UI did to it, for tests of the node tree.

#include "base/widget.h"
#include "engine/scene.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel_test {

struct WidgetLog {
    int updates = 0;
    int clones = 0;
    std::vector<std::int32_t> states;  // the node's state at each update
    core::base::Rect visual_rect;      // at the last update
    std::optional<float> opacity;
    std::optional<float> corner_radius;
};

class RecordingWidget final : public core::base::Widget {
  public:
    // Adds one entity to `scene` for the widget to show and hide.
    RecordingWidget(core::engine::Scene& scene, bool interactive, bool animating = false)
        : log(std::make_shared<WidgetLog>()),
          entity_(scene.entity("test_widget_mesh", "test_widget_pipeline").build()),
          interactive_(interactive),
          animating_(animating) {}

    std::uint64_t entity_id() const override { return entity_; }
    void update(core::engine::Scene&, const core::base::UiNode& node) override {
        ++log->updates;
        log->states.push_back(node.state);
        log->visual_rect = node.visual_rect;
    }
    std::unique_ptr<core::base::Widget> box_clone() const override {
        ++log->clones;
        auto copy = std::make_unique<RecordingWidget>(*this);
        copy->log = std::make_shared<WidgetLog>(*log);
        return copy;
    }
    bool is_animating() const override { return animating_; }
    void set_opacity(float opacity) override { log->opacity = opacity; }
    void set_corner_radius(float radius) override { log->corner_radius = radius; }
    bool is_interactive() const override { return interactive_; }

    // Shared, so that the test still reads it once the manager owns the widget.
    std::shared_ptr<WidgetLog> log;

  private:
    std::uint64_t entity_;
    bool interactive_;
    bool animating_;
};

}  // namespace korvel_test
