#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/ui_node.h"

namespace core::engine {
class Scene;
}  // namespace core::engine

namespace core::base {

using Rgba = std::array<float, 4>;

// What draws one UI node: a panel, a text, an SVG path or a whole scene's per-frame behaviour,
// as entities of the scene that owns the UI. The setters a kind of widget has no use for ignore
// the call, so callers can style any node without knowing what is behind it.
class Widget {
  public:
    virtual ~Widget() = default;

    // The scene entity the widget draws with; the layout pass shows and hides it.
    virtual std::uint64_t entity_id() const = 0;
    // Called by the layout pass with the node as placed, its state already the effective one
    // (a label inside a button sees the button's state).
    virtual void update(engine::Scene& scene, const UiNode& node) = 0;
    virtual std::unique_ptr<Widget> box_clone() const = 0;
    // True while the widget still changes on its own, so the UI keeps stepping.
    virtual bool is_animating() const = 0;
    // True when a setter changed what the widget shows and no update has drawn it yet, so the
    // UI lays itself out once more though nothing else changed.
    virtual bool needs_update() const { return false; }

    virtual void set_opacity(float /*opacity*/) {}
    virtual void set_corner_radius(float /*radius*/) {}
    virtual void set_color(std::int32_t /*state*/, const Rgba& /*color*/) {}
    virtual void set_border_color(std::int32_t /*state*/, const Rgba& /*color*/) {}
    virtual void set_text(std::string_view /*text*/) {}
    // Whether the node's hover and press states mean something for this widget (and so for
    // the non-interactive widgets inside it).
    virtual bool is_interactive() const { return false; }

  protected:
    Widget() = default;
    Widget(const Widget&) = default;
    Widget& operator=(const Widget&) = default;
};

}  // namespace core::base
