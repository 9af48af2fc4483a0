#include "support/offscreen_scene_render.h"

#include "engine/offscreen_description.h"
#include "vulkan/offscreen_scene.h"
#include "vulkan/one_time_commands.h"
#include "vulkan/procedural_texture.h"
#include "vulkan/vulkan_context.h"

#include <optional>
#include <span>
#include <utility>

namespace korvel_test {

// Only the address of the pool is kept, so the pool must outlive this object.
OffscreenSceneRender::OffscreenSceneRender(
    std::shared_ptr<core::vulkan::Device> device, const core::vulkan::CommandPool& pool,
    core::vulkan::Queue queue, std::shared_ptr<core::vulkan::DescriptorSetLayout> frame_layout,
    std::shared_ptr<core::vulkan::Texture> stand_in)
    : device_(std::move(device)),
      pool_(&pool),
      queue_(queue),
      frame_layout_(std::move(frame_layout)),
      stand_in_(std::move(stand_in)) {}

core::util::Result<OffscreenSceneRender> OffscreenSceneRender::create(
    std::shared_ptr<core::vulkan::Device> device, const core::vulkan::CommandPool& pool,
    core::vulkan::Queue queue) {
    auto layout = core::vulkan::create_frame_set_layout(device);
    if (!layout.ok()) {
        return std::move(layout).error();
    }
    auto stand_in = core::vulkan::create_default_texture(device, pool, queue);
    if (!stand_in.ok()) {
        return std::move(stand_in).error();
    }
    // The device is moved only here, at its last use, since both steps above still needed it.
    return OffscreenSceneRender(
        std::move(device), pool, queue,
        std::make_shared<core::vulkan::DescriptorSetLayout>(std::move(layout).value()),
        std::make_shared<core::vulkan::Texture>(std::move(stand_in).value()));
}

core::util::Result<std::shared_ptr<core::vulkan::Texture>> OffscreenSceneRender::procedural_texture(
    const std::string& name) const {
    // A name is uploaded once; later calls share the same texture.
    if (auto found = procedural_.find(name); found != procedural_.end()) {
        return found->second;
    }
    std::optional<core::vulkan::ProceduralTexture> entry =
        core::vulkan::find_procedural_texture(name);
    // An unknown name or an entry without pixels is not an error. It gives a successful result
    // holding a null pointer, which render checks for before using the texture.
    if (!entry || entry->pixels == nullptr) {
        return std::shared_ptr<core::vulkan::Texture>();
    }
    auto texture = core::vulkan::create_lookup_texture(device_, *pool_, queue_,
                                                       static_cast<VkFormat>(entry->format),
                                                       entry->width, entry->height, *entry->pixels);
    if (!texture.ok()) {
        return std::move(texture).error();
    }
    auto shared = std::make_shared<core::vulkan::Texture>(std::move(texture).value());
    // Reached only after a successful upload, so a name that failed or was not found is tried
    // afresh on the next call.
    procedural_.emplace(name, shared);
    return shared;
}

core::util::Result<std::vector<std::uint8_t>> OffscreenSceneRender::render(
    const core::engine::Scene& scene, std::uint32_t width, std::uint32_t height,
    VkFormat format) const {
    core::vulkan::OffscreenSceneDesc description = core::engine::offscreen_description(scene);
    description.target_format = format;
    core::vulkan::TextureMap procedural;
    for (const core::vulkan::OffscreenEntity& entity : description.entities) {
        // Textures the description already carries take precedence; only names it lacks are looked
        // up.
        if (!entity.texture || description.textures.contains(*entity.texture)) {
            continue;
        }
        auto texture = procedural_texture(*entity.texture);
        if (!texture.ok()) {
            return std::move(texture).error();
        }
        if (*texture != nullptr) {
            // Several entities may name one texture: the second lookup comes from the cache, and
            // emplace leaves the first entry in place.
            procedural.emplace(*entity.texture, std::move(texture).value());
        }
    }
    // The viewport starts at the origin and spans the requested size, so 640 by 480 gives {0, 0,
    // 640, 480}.
    auto offscreen = core::vulkan::OffscreenScene::create(device_, description,
                                                          {0.0f, 0.0f, float(width), float(height)},
                                                          frame_layout_, stand_in_, procedural);
    if (!offscreen.ok()) {
        return std::move(offscreen).error();
    }
    // Recording happens inside the callback, and a failure returns from render before the target
    // is looked at.
    KTRY(core::vulkan::run_single_time_commands(*pool_, queue_,
                                                [&](const core::vulkan::CommandRecorder& commands) {
                                                    offscreen->record(commands.handle());
                                                }));
    if (!offscreen->target()) {
        return core::util::Error::text("offscreen render without a target");
    }
    return offscreen->target()->read_back(*pool_, queue_);
}

core::util::Result<std::shared_ptr<core::vulkan::Texture>> OffscreenSceneRender::render_texture(
    const core::engine::Scene& scene, std::uint32_t width, std::uint32_t height) const {
    // Unlike render, this path keeps the description's own target format and passes an empty
    // procedural map, so names missing from the description are not looked up.
    auto offscreen = core::vulkan::OffscreenScene::create(
        device_, core::engine::offscreen_description(scene),
        {0.0f, 0.0f, float(width), float(height)}, frame_layout_, stand_in_, {});
    if (!offscreen.ok()) {
        return std::move(offscreen).error();
    }
    KTRY(core::vulkan::run_single_time_commands(
        *pool_, queue_,
        [&](const core::vulkan::CommandRecorder& r) { offscreen->record(r.handle()); }));
    // The target is taken out and moved into shared ownership, because the local offscreen scene
    // ends with this function while the caller keeps the texture.
    auto target = offscreen->take_target();
    if (!target) {
        return core::util::Error::text("offscreen render without a target");
    }
    return std::make_shared<core::vulkan::Texture>(std::move(*target));
}

}  // namespace korvel_test
