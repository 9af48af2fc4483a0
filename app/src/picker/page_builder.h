#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "base/node_layout.h"
#include "base/text/text_align.h"
#include "picker/style.h"
#include "picker/style_binding.h"

namespace core::base {
class UiManager;
}  // namespace core::base

namespace core::engine {
class Scene;
}  // namespace core::engine

namespace drelvane {

// (interaction state, style slot) of one colour of a widget.
using SlotColor = std::pair<std::int32_t, StyleSlot>;

// A panel's border: thickness in UI units (left, top, right, bottom) and its idle colour slot.
struct BorderSpec {
    std::array<float, 4> thickness{};
    StyleSlot slot = StyleSlot::Border;
};

// Adds the nodes of a page to a scene's UI: each widget coloured from the style and, for every
// slot colour, a binding recorded so that a theme change can paint it again. The caller holds
// the scene's write lock.
struct PageBuilder {
    core::engine::Scene& scene;
    core::base::UiManager& ui;
    const Style& style;
    StyleBindings& bindings;

    std::uint64_t panel(std::optional<std::uint64_t> parent, core::base::NodeLayout layout,
                        std::initializer_list<SlotColor> fills,
                        std::optional<BorderSpec> border = std::nullopt, float radius = 0.0f);
    // A panel of one constant colour that no theme changes.
    std::uint64_t fixed_panel(std::optional<std::uint64_t> parent, core::base::NodeLayout layout,
                              const Rgba& color, float radius = 0.0f);
    std::uint64_t text(std::uint64_t parent, core::base::NodeLayout layout, std::string text,
                       float size, float spacing, core::base::TextAlign align,
                       std::initializer_list<SlotColor> colors);
    std::uint64_t fixed_text(std::uint64_t parent, core::base::NodeLayout layout, std::string text,
                             float size, float spacing, core::base::TextAlign align,
                             const Rgba& color);

    void bind(std::uint64_t node, std::int32_t state, StyleSlot slot, bool border = false);
    void set_interactive(std::uint64_t node, bool interactive);
    void set_visible(std::uint64_t node, bool visible);
};

inline constexpr Rgba kTransparent = {0.0f, 0.0f, 0.0f, 0.0f};

inline constexpr std::uint8_t slot_index(StyleSlot slot) {
    return static_cast<std::uint8_t>(slot);
}

}  // namespace drelvane
