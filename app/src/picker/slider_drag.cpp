/*
 * Turns a pointer position into a slider value: slider_fraction finds how far x lies across a
 * laid-out node, and slider_value_at maps such a fraction to the setting's range and step.
 */
#include "picker/slider_drag.h"

#include <algorithm>
#include <cmath>

#include "picker/scene_ui_access.h"
#include "picker/settings_nodes.h"
#include "settings.h"

namespace drelvane {

std::optional<glm::vec2> last_ui_pointer(core::engine::Engine& engine, std::uint64_t scene_id) {
    std::optional<glm::vec2> pointer;
    with_scene_ui_manager(engine, scene_id, [&](core::engine::Scene&, core::base::UiManager& ui) {
        pointer = ui.pointer;
    });
    return pointer;
}

float slider_fraction(core::engine::Engine& engine, std::uint64_t scene_id, std::uint64_t node,
                      float x) {
    float f = 0.0f;
    with_scene_ui_manager(engine, scene_id, [&](core::engine::Scene&, core::base::UiManager& ui) {
        const auto found = ui.nodes.find(node);
        if (found == ui.nodes.end()) {
            return;
        }
        const core::base::Rect& r = found->second.layout_rect;
        // With r.x = 100 and a width of 200, x = 150 gives 0.25; the floor of 1 avoids dividing by
        // a zero width.
        const float t = (x - r.x) / std::max(r.width, 1.0f);
        f = t > 0.0f ? std::min(t, 1.0f) : 0.0f;  // NaN to the start
    });
    return f;
}

float slider_value_at(std::uint8_t slider, float f) {
    if (slider == kRenderScaleSlider) {
        return quantize_render_scale(std::clamp(0.25f + 0.75f * f, 0.25f, 1.0f));
    }
    // Forty steps of 0.05: f = 0.33 gives round(13.2) = 13, so 0.65. Motion has no clamp, so f
    // must already be in [0, 1].
    return std::round(40.0f * f) / 20.0f;
}

}  // namespace drelvane
