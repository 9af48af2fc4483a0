#include "support/offscreen_scene_render.h"

#include "engine/offscreen_description.h"
#include "vulkan/offscreen_scene.h"
#include "vulkan/one_time_commands.h"
#include "vulkan/vulkan_context.h"

#include <utility>

namespace korvel::testing {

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
    return OffscreenSceneRender(
        std::move(device), pool, queue,
        std::make_shared<core::vulkan::DescriptorSetLayout>(std::move(layout).value()),
        std::make_shared<core::vulkan::Texture>(std::move(stand_in).value()));
}

core::util::Result<std::vector<std::uint8_t>> OffscreenSceneRender::render(
    const core::engine::Scene& scene, std::uint32_t width, std::uint32_t height) const {
    auto offscreen = core::vulkan::OffscreenScene::create(
        device_, core::engine::offscreen_description(scene),
        {0.0f, 0.0f, float(width), float(height)}, frame_layout_, stand_in_, {});
    if (!offscreen.ok()) {
        return std::move(offscreen).error();
    }
    const VkCommandBuffer commands = core::vulkan::begin_single_time_commands(*pool_);
    offscreen->record(commands);
    core::vulkan::end_single_time_commands(*pool_, queue_, commands);
    if (!offscreen->target()) {
        return core::util::Error::text("offscreen render without a target");
    }
    return offscreen->target()->read_back(*pool_, queue_);
}

core::util::Result<std::shared_ptr<core::vulkan::Texture>> OffscreenSceneRender::render_texture(
    const core::engine::Scene& scene, std::uint32_t width, std::uint32_t height) const {
    auto offscreen = core::vulkan::OffscreenScene::create(
        device_, core::engine::offscreen_description(scene),
        {0.0f, 0.0f, float(width), float(height)}, frame_layout_, stand_in_, {});
    if (!offscreen.ok()) {
        return std::move(offscreen).error();
    }
    const VkCommandBuffer commands = core::vulkan::begin_single_time_commands(*pool_);
    offscreen->record(commands);
    core::vulkan::end_single_time_commands(*pool_, queue_, commands);
    auto target = offscreen->take_target();
    if (!target) {
        return core::util::Error::text("offscreen render without a target");
    }
    return std::make_shared<core::vulkan::Texture>(std::move(*target));
}

}  // namespace korvel::testing
