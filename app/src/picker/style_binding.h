#pragma once

#include <cstdint>
#include <vector>

#include "picker/style.h"

namespace core::engine {
class Scene;
}  // namespace core::engine

namespace drelvane {

// One coloured widget state of a page, by the style slot it takes its colour from, so that a
// theme change can paint the page again.
struct StyleBinding {
    std::uint64_t node = 0;
    std::int32_t state = 1;   // 1 idle, 2 hover, 3 pressed
    std::uint8_t border = 0;  // 1: the widget's border colour, 0: its colour
    std::uint8_t slot = 0;    // 0 to 18

    bool operator==(const StyleBinding&) const = default;
};

using StyleBindings = std::vector<StyleBinding>;

// Colours the scene's widgets from the bindings, in order; a node without a widget is skipped
// and a scene without a UI is left alone. The caller holds the scene's write lock.
void apply_style_bindings(core::engine::Scene& scene, const StyleBindings& bindings,
                          const Style& style);

}  // namespace drelvane
