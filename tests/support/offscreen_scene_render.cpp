#include "support/offscreen_scene_render.h"

#include "engine/offscreen_description.h"
#include "noise.h"
#include "vulkan/offscreen_scene.h"
#include "vulkan/one_time_commands.h"
#include "vulkan/vulkan_context.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace korvel_test {

OffscreenSceneRender::OffscreenSceneRender(
    std::shared_ptr<core::vulkan::Device> device, const core::vulkan::CommandPool& pool,
    core::vulkan::Queue queue, std::shared_ptr<core::vulkan::DescriptorSetLayout> frame_layout,
    std::shared_ptr<core::vulkan::Texture> stand_in, std::shared_ptr<core::vulkan::Texture> noise)
    : device_(std::move(device)),
      pool_(&pool),
      queue_(queue),
      frame_layout_(std::move(frame_layout)),
      stand_in_(std::move(stand_in)),
      noise_(std::move(noise)) {}

namespace {

// The noise texels in a sampled texture, as a render context makes a procedural texture.
core::util::Result<core::vulkan::Texture> make_noise_texture(
    std::shared_ptr<core::vulkan::Device> device, const core::vulkan::CommandPool& pool,
    core::vulkan::Queue queue) {
    const core::vulkan::ImageDesc desc{
        .format = VK_FORMAT_R8G8_UNORM,
        .usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
        .width = drelvane::kNoiseSize,
        .height = drelvane::kNoiseSize,
        .depth = 1,
        .aspect = VK_IMAGE_ASPECT_COLOR_BIT,
        .mip_levels = 1,
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .with_sampler = true,
    };
    auto texture = core::vulkan::create_image(std::move(device), desc);
    if (!texture.ok()) {
        return texture;
    }
    const std::vector<std::uint8_t> texels = drelvane::noise_texels();
    if (auto uploaded = texture->upload_pixels(pool, queue, texels); !uploaded.ok()) {
        return std::move(uploaded).error();
    }
    return texture;
}

}  // namespace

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
    auto noise = make_noise_texture(device, pool, queue);
    if (!noise.ok()) {
        return std::move(noise).error();
    }
    return OffscreenSceneRender(
        std::move(device), pool, queue,
        std::make_shared<core::vulkan::DescriptorSetLayout>(std::move(layout).value()),
        std::make_shared<core::vulkan::Texture>(std::move(stand_in).value()),
        std::make_shared<core::vulkan::Texture>(std::move(noise).value()));
}

core::util::Result<std::vector<std::uint8_t>> OffscreenSceneRender::render(
    const core::engine::Scene& scene, std::uint32_t width, std::uint32_t height) const {
    auto offscreen = core::vulkan::OffscreenScene::create(
        device_, core::engine::offscreen_description(scene),
        {0.0f, 0.0f, float(width), float(height)}, frame_layout_, stand_in_,
        {{drelvane::kNoiseTexture, noise_}});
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

}  // namespace korvel_test
