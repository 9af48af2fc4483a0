/*
 * Fills the process-wide font atlas slot by drawing the atlas scene offscreen on the caller's
 * context. A filled slot or an empty source ends the call early, so repeated calls cost little
 * once a render has succeeded.
 */
#include "engine/font_atlas_render.h"

#include "platform/environment.h"
#include "platform/io.h"
#include "util/log.h"
#include "vulkan/font_atlas_texture.h"
#include "vulkan/offscreen_image_file.h"
#include "vulkan/vulkan_context.h"

#include <memory>
#include <optional>
#include <utility>

namespace core::engine {

namespace {

constexpr const char* kTarget = "core::engine::render_thread";

}  // namespace

void ensure_font_atlas(vulkan::VulkanContext& context, const FontAtlasSceneSource& source) {
    if (vulkan::font_atlas_texture() || !source) {
        return;
    }
    std::optional<vulkan::OffscreenSave> save;
    // Only the variable's presence counts; its value is not looked at.
    if (platform::env_var("KORVEL_DUMP_FONT_ATLAS")) {
        save = vulkan::OffscreenSave{platform::data_dir() / "font_atlas.png", false};
    }
    {
        // The source runs only after the checks above, and the block releases the scene
        // description before success is logged.
        const FontAtlasScene atlas = source();
        auto rendered = context.render_offscreen(atlas.scene, atlas.viewport, save);
        if (!rendered.ok()) {
            KLOG_ERROR(kTarget, "Failed to render font atlas: {}", rendered.error());
            return;
        }
        vulkan::store_font_atlas_texture(
            std::make_shared<vulkan::Texture>(std::move(rendered).value()));
    }
    KLOG_INFO(kTarget, "Font atlas successfully rendered.");
}

}  // namespace core::engine
