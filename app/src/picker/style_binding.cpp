/*
 * Paints a scene's widgets from a list of bindings, looking up each binding's colour by slot in
 * the given style.
 */
#include "picker/style_binding.h"

#include "base/ui_manager.h"
#include "engine/scene.h"

namespace drelvane {

void apply_style_bindings(core::engine::Scene& scene, const StyleBindings& bindings,
                          const Style& style) {
    // The cast below relies on this check: past it, the scene's UI is known to be a UiManager.
    if (core::base::find_ui_manager(scene) == nullptr) {
        return;
    }
    scene.with_ui_taken_out([&](core::engine::SceneUi& ui) {
        auto& manager = static_cast<core::base::UiManager&>(ui);
        for (const StyleBinding& b : bindings) {
            const auto found = manager.widgets.find(b.node);
            if (found == manager.widgets.end() || !found->second) {
                continue;
            }
            const Rgba& colour = style_color(style, b.slot);
            // Any border value other than 1 sets the widget's own colour.
            if (b.border == 1) {
                found->second->set_border_color(b.state, colour);
            } else {
                found->second->set_color(b.state, colour);
            }
        }
    });
}

}  // namespace drelvane
