#pragma once

#include <array>
#include <functional>

#include "vulkan/records/offscreen_scene_desc.h"

namespace core::vulkan {
class VulkanContext;
}

namespace core::engine {

// What the font atlas is drawn from: the atlas scene as the renderer draws it and the atlas's
// rectangle (0, 0, width, height) in pixels.
struct FontAtlasScene {
    vulkan::OffscreenSceneDesc scene;
    std::array<float, 4> viewport{};
};
// Builds the atlas scene on the render thread; the UI toolkit's font provides it.
using FontAtlasSceneSource = std::function<FontAtlasScene()>;

// Renders the atlas that `source` describes with `context` when the process-wide slot is empty
// and stores it there; with KORVEL_DUMP_FONT_ATLAS set, also saves it as "font_atlas.png" in
// the data directory. A failure is logged and leaves the slot empty, so the next call tries
// again. Without a source nothing is rendered.
void ensure_font_atlas(vulkan::VulkanContext& context, const FontAtlasSceneSource& source);

}  // namespace core::engine
