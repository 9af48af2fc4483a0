#include "platform/path_text.h"
#include "util/log.h"
#include "util/saturating.h"
#include "vulkan/offscreen_image_file.h"
#include "vulkan/offscreen_scene.h"
#include "vulkan/one_time_commands.h"
#include "vulkan/procedural_texture.h"
#include "vulkan/vulkan_context.h"

#include <span>
#include <utility>

namespace core::vulkan {

namespace {

constexpr const char* kTarget = "core::vulkan::vulkan_context";

util::Result<void> save_target(const Texture& target, const CommandPool& pool, Queue queue,
                               const std::array<float, 4>& viewport, const OffscreenSave& save) {
    KTRY_ASSIGN(auto rgba, target.read_back(pool, queue));
    const auto width = util::saturating_cast<std::uint32_t>(viewport[2]);
    const auto height = util::saturating_cast<std::uint32_t>(viewport[3]);
    KTRY(save.drop_alpha
             ? write_image_file(save.path, rgba_to_rgb(rgba, width, height), width, height, 3)
             : write_image_file(save.path, rgba, width, height, 4));
    KLOG_INFO(kTarget, "Offscreen render saved to: {}", platform::path_to_utf8(save.path));
    return util::Ok();
}

}  // namespace

std::shared_ptr<Texture> VulkanContext::create_procedural_texture(const std::string& name) {
    // Held through the upload, so two requests never make the same texture twice.
    auto cache = procedural_textures.write();
    if (!cache) {
        return nullptr;
    }
    if (auto found = cache->find(name); found != cache->end()) {
        return found->second;
    }
    std::optional<ProceduralTexture> entry = find_procedural_texture(name);
    if (!entry) {
        return nullptr;
    }
    const ImageDesc desc{
        .format = static_cast<VkFormat>(entry->format),
        .usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
        .width = entry->width,
        .height = entry->height,
        .depth = 1,
        .aspect = VK_IMAGE_ASPECT_COLOR_BIT,
        .mip_levels = 1,
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .with_sampler = true,
    };
    auto made = [&]() -> util::Result<Texture> {
        KTRY_ASSIGN(auto texture, create_image(gpu.device, desc));
        std::span<const std::uint8_t> pixels;
        if (entry->pixels != nullptr) {
            pixels = *entry->pixels;
        }
        // A failed upload releases the texture with this result.
        KTRY(texture.upload_pixels(*graphics_command_pool, gpu.graphics, pixels));
        return texture;
    }();
    if (!made.ok()) {
        KLOG_ERROR(kTarget, "Failed to create procedural texture {}: {}", name, made.error());
        return nullptr;
    }
    KLOG_INFO(kTarget, "Procedural texture {} created ({}x{})", name, entry->width, entry->height);
    auto shared = std::make_shared<Texture>(std::move(made).value());
    cache->emplace(name, shared);
    return shared;
}

util::Result<Texture> VulkanContext::render_offscreen(const OffscreenSceneDesc& scene,
                                                      const std::array<float, 4>& viewport,
                                                      const std::optional<OffscreenSave>& save) {
    TextureMap procedural;
    for (const OffscreenEntity& entity : scene.entities) {
        if (!entity.texture || scene.textures.contains(*entity.texture) ||
            procedural.contains(*entity.texture)) {
            continue;
        }
        if (std::shared_ptr<Texture> texture = create_procedural_texture(*entity.texture)) {
            procedural.emplace(*entity.texture, std::move(texture));
        }
    }

    KTRY_ASSIGN(auto offscreen,
                OffscreenScene::create(gpu.device, scene, viewport, frame_set_layout,
                                       default_texture, procedural));
    KTRY(run_single_time_commands(
        *graphics_command_pool, gpu.graphics,
        [&](const CommandRecorder& commands) { offscreen.record(commands.handle()); }));

    if (save) {
        if (!offscreen.target()) {
            return util::Error::text("Target texture missing during save");
        }
        KTRY(save_target(*offscreen.target(), *graphics_command_pool, gpu.graphics, viewport,
                         *save));
    }

    std::optional<Texture> target = offscreen.take_target();
    if (!target) {
        return util::Error::text("Offscreen texture was already taken or failed to initialize");
    }
    return std::move(*target);
}

util::Result<Texture> VulkanContext::render_offscreen_rgba(
    const OffscreenSceneDesc& scene, const std::array<float, 4>& viewport,
    const std::optional<std::filesystem::path>& path) {
    std::optional<OffscreenSave> save;
    if (path) {
        save = OffscreenSave{*path, false};
    }
    return render_offscreen(scene, viewport, save);
}

util::Result<Texture> VulkanContext::render_offscreen_to_file(const OffscreenSceneDesc& scene,
                                                              const std::array<float, 4>& viewport,
                                                              const std::filesystem::path& path,
                                                              bool drop_alpha) {
    return render_offscreen(scene, viewport, OffscreenSave{path, drop_alpha});
}

}  // namespace core::vulkan
