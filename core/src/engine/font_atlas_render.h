#pragma once

namespace core::vulkan {
class VulkanContext;
}

namespace core::engine {

// Renders the shared font's atlas with `context` when the process-wide slot is empty and stores
// it there; with KORVEL_DUMP_FONT_ATLAS set, also saves it as "font_atlas.png" in the data
// directory. A failure is logged and leaves the slot empty, so the next call tries again.
void ensure_font_atlas(vulkan::VulkanContext& context);

}  // namespace core::engine
