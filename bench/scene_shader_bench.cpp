// GPU cost of one frame of each night-sky scene, Fireflies and the logo beside PlasmaRing's, at
// 1920x1080 on a headless device: the scene is built and updated as the application does, then
// drawn offscreen and waited for, frame after frame. Set VK_ICD_FILENAMES to pick the driver
// (lavapipe for the recorded figures). Prints the median milliseconds per frame and the ratio to
// PlasmaRing.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/ui_node.h"
#include "engine/camera_orthographic.h"
#include "engine/offscreen_description.h"
#include "engine/scene.h"
#include "fireflies.h"
#include "korvel_logo.h"
#include "noise.h"
#include "scene_builders.h"
#include "scene_kind.h"
#include "vulkan/command_pool.h"
#include "vulkan/gpu_device.h"
#include "vulkan/instance.h"
#include "vulkan/loader.h"
#include "vulkan/offscreen_scene.h"
#include "vulkan/one_time_commands.h"
#include "vulkan/procedural_texture.h"
#include "vulkan/texture.h"
#include "vulkan/vulkan_context.h"

namespace {

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr int kWarmFrames = 3;
constexpr int kFrames = 15;

using core::engine::Scene;

Scene scene_of() {
    Scene scene(1, core::engine::CameraOrthographic(0.0f, 0.0f, float(kWidth), float(kHeight),
                                                    -1.0f, 1.0f, 0.0f, true));
    scene.viewport_rect = {0, 0, float(kWidth), float(kHeight)};
    return scene;
}

core::base::UiNode full_node(core::base::Rect rect) {
    core::base::UiNode node;
    node.layout_rect = rect;
    node.visual_rect = rect;
    return node;
}

template <class Widget>
void update(Scene& scene, Widget widget, const core::base::UiNode& node) {
    widget.update(scene, node);
}

struct Case {
    const char* name;
    std::function<void(Scene&)> build;
};

void shader_scene(Scene& scene, drelvane::SceneKind kind) {
    const drelvane::ShaderSceneSource* source = drelvane::shader_scene_source(kind);
    update(scene,
           drelvane::build_shader_scene(scene, source->name, drelvane::scene_quad_vertex_shader(),
                                        source->fragment),
           full_node({0, 0, kWidth, kHeight}));
}

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    using namespace core::vulkan;
    using drelvane::SceneKind;
    auto library = VulkanLibrary::load();
    if (!library.ok()) {
        std::fprintf(stderr, "no Vulkan: %s\n", library.error().name().c_str());
        return 1;
    }
    InstanceConfig config;
    config.extensions = {"VK_KHR_surface"};
    auto instance = Instance::create(*library, config);
    if (!instance.ok()) {
        std::fprintf(stderr, "no instance: %s\n", instance.error().name().c_str());
        return 1;
    }
    auto gpu = create_device(*instance, [](VkPhysicalDevice, uint32_t) { return true; });
    if (!gpu.ok()) {
        std::fprintf(stderr, "no device: %s\n", gpu.error().name().c_str());
        return 1;
    }
    auto pool = CommandPool::create(gpu->device, gpu->graphics.family_index);
    auto layout = create_frame_set_layout(gpu->device);
    auto stand_in = create_default_texture(gpu->device, *pool, gpu->graphics);
    if (!pool.ok() || !layout.ok() || !stand_in.ok()) {
        std::fprintf(stderr, "set-up failed\n");
        return 1;
    }
    const auto frame_layout = std::make_shared<DescriptorSetLayout>(std::move(layout).value());
    const auto default_texture = std::make_shared<Texture>(std::move(stand_in).value());

    drelvane::create_noise_texture();
    const auto noise = find_procedural_texture(drelvane::kNoiseTexture);
    auto noise_texture = create_image(
        gpu->device, {
                         .format = VkFormat(noise->format),
                         .usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                         .width = noise->width,
                         .height = noise->height,
                         .depth = 1,
                         .aspect = VK_IMAGE_ASPECT_COLOR_BIT,
                         .mip_levels = 1,
                         .samples = VK_SAMPLE_COUNT_1_BIT,
                         .with_sampler = true,
                     });
    if (!noise_texture.ok() ||
        !noise_texture->upload_pixels(*pool, gpu->graphics, *noise->pixels).ok()) {
        std::fprintf(stderr, "noise texture failed\n");
        return 1;
    }
    TextureMap procedural;
    procedural.emplace(drelvane::kNoiseTexture,
                       std::make_shared<Texture>(std::move(noise_texture).value()));

    const std::vector<Case> cases = {
        {"PlasmaRing",
         [](Scene& s) {
             update(s, drelvane::build_plasma_ring(s), full_node({0, 0, kWidth, kHeight}));
         }},
        {"Aurora", [](Scene& s) { shader_scene(s, SceneKind::Aurora); }},
        {"Snowfall", [](Scene& s) { shader_scene(s, SceneKind::Snowfall); }},
        {"Nebula", [](Scene& s) { shader_scene(s, SceneKind::Nebula); }},
        {"EventHorizon", [](Scene& s) { shader_scene(s, SceneKind::EventHorizon); }},
        {"MeteorShower", [](Scene& s) { shader_scene(s, SceneKind::MeteorShower); }},
        {"Fireworks", [](Scene& s) { shader_scene(s, SceneKind::Fireworks); }},
        {"Fireflies",
         [](Scene& s) {
             update(s, drelvane::build_fireflies(s), full_node({0, 0, kWidth, kHeight}));
         }},
        {"Korvel",
         [](Scene& s) {
             update(s, drelvane::build_logo(s), full_node({912, 470.67f, 96.000008f, 138.66667f}));
         }},
    };

    std::printf("%-14s %10s %8s\n", "scene", "ms/frame", "x ring");
    double ring = 0.0;
    for (const Case& c : cases) {
        Scene scene = scene_of();
        c.build(scene);
        auto offscreen = OffscreenScene::create(
            gpu->device, core::engine::offscreen_description(scene),
            {0.0f, 0.0f, float(kWidth), float(kHeight)}, frame_layout, default_texture, procedural);
        if (!offscreen.ok()) {
            std::fprintf(stderr, "%s: %s\n", c.name, offscreen.error().name().c_str());
            return 1;
        }
        std::vector<double> times;
        for (int i = 0; i < kWarmFrames + kFrames; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const VkCommandBuffer commands = begin_single_time_commands(*pool);
            offscreen->record(commands);
            end_single_time_commands(*pool, gpu->graphics, commands);
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - start;
            if (i >= kWarmFrames) {
                times.push_back(took.count());
            }
        }
        const double ms = median(times);
        if (ring == 0.0) {
            ring = ms;
        }
        std::printf("%-14s %10.2f %8.2f\n", c.name, ms, ms / ring);
        std::fflush(stdout);
    }
    return 0;
}
