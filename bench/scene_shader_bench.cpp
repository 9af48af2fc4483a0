// GPU cost of one frame of every scene at 1920x1080 on a headless device, in picker order: the
// scene is built under a full-window node by build_scene and laid out and updated as the
// application does, then drawn offscreen and waited for, frame after frame. First in the same run
// the thin baseline: one full-window quad of a trivial gradient shader through the same path, the
// least a frame can cost. Set VK_ICD_FILENAMES to pick the driver (lavapipe for the recorded
// figures). Prints the median milliseconds per frame, the ratio to the baseline and to the median
// scene, and marks the scenes above three times the median. A slug as the only argument
// measures the baseline and that scene alone.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/ui_manager.h"
#include "embedded/test_shaders.h"
#include "engine/camera_orthographic.h"
#include "engine/engine_message.h"
#include "engine/offscreen_description.h"
#include "engine/scene.h"
#include "engine/scene_registry.h"
#include "scenes/noise.h"
#include "scenes/scene_kind.h"
#include "scenes/scene_spawn.h"
#include "support/gradient_scene.h"
#include "support/ui_test_hub.h"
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
// Per scene: one warm-up frame, then frames until at least three and three seconds are in, or
// ten seconds, or fifteen frames. The slowest scenes take many seconds a frame on lavapipe: a
// warm-up frame over two seconds already counts, and they may end with one frame.
constexpr int kMinFrames = 3;
constexpr int kMaxFrames = 15;
constexpr double kMinMilliseconds = 3000.0;
constexpr double kMaxMilliseconds = 10000.0;
constexpr double kSlowWarmUp = 2000.0;

using core::engine::Scene;

// The scene as spawn_scene makes it, less the root panel the scene covers: a UI whose root
// fills the window, the scene built under it, laid out and updated once.
Scene app_scene(drelvane::SceneKind kind) {
    // The camera the engine gives a scene over the whole window.
    Scene scene(1, core::engine::CameraOrthographic(0.0f, 0.0f, float(kWidth), float(kHeight),
                                                    -1.0f, 1.0f, 0.0f, true));
    scene.viewport_rect = {0, 0, float(kWidth), float(kHeight)};
    scene.ui = std::make_unique<core::base::UiManager>();
    core::base::UiManager& ui = core::base::ui_manager(scene);
    const std::uint64_t root = ui.spawn_node(std::nullopt, core::base::layout::Fill{});
    drelvane::build_scene(scene, kind, root, core::base::layout::Fill{});
    korvel_test::UiTestHub hub;
    core::engine::msg::ViewportChanged viewport;
    viewport.viewport = {0, 0, float(kWidth), float(kHeight)};
    viewport.ui_viewport = viewport.viewport;
    viewport.render_rect = viewport.viewport;
    viewport.scene_viewport = viewport.viewport;
    viewport.aspect = float(kWidth) / float(kHeight);
    ui.handle_message(core::engine::EngineMessage(viewport), scene, hub.hub);
    return scene;
}

// The thinnest frame: one quad of the tests' gradient shader over the window.
Scene thin_scene() {
    core::engine::SceneRegistry registry;
    const std::uint64_t id =
        korvel_test::add_gradient_scene(registry,
                                        {embedded::test_shaders::gradient_vert.bytes(),
                                         embedded::test_shaders::gradient_frag.bytes()},
                                        float(kWidth), float(kHeight));
    return std::move(*registry.find(id)->write());
}

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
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
    auto noise_texture =
        create_lookup_texture(gpu->device, *pool, gpu->graphics, VkFormat(noise->format),
                              noise->width, noise->height, *noise->pixels);
    if (!noise_texture.ok()) {
        std::fprintf(stderr, "noise texture failed\n");
        return 1;
    }
    TextureMap procedural;
    procedural.emplace(drelvane::kNoiseTexture,
                       std::make_shared<Texture>(std::move(noise_texture).value()));

    struct Row {
        std::string name;
        double ms;
    };
    std::vector<Row> rows;
    // Median milliseconds per frame of drawing `scene`; negative after a failure.
    const auto measure = [&](const std::string& name, const Scene& scene) -> double {
        auto offscreen = OffscreenScene::create(
            gpu->device, core::engine::offscreen_description(scene),
            {0.0f, 0.0f, float(kWidth), float(kHeight)}, frame_layout, default_texture, procedural);
        if (!offscreen.ok()) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), offscreen.error().name().c_str());
            return -1.0;
        }
        std::vector<double> times;
        double spent = 0.0;
        bool warm = false;
        while (int(times.size()) < kMaxFrames && spent < kMaxMilliseconds &&
               (int(times.size()) < kMinFrames || spent < kMinMilliseconds)) {
            const auto start = std::chrono::steady_clock::now();
            const auto drawn = run_single_time_commands(
                *pool, gpu->graphics,
                [&](const core::vulkan::CommandRecorder& r) { offscreen->record(r.handle()); });
            if (!drawn.ok()) {
                std::fprintf(stderr, "%s: %s\n", name.c_str(), drawn.error().name().c_str());
                return -1.0;
            }
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - start;
            if (warm || took.count() > kSlowWarmUp) {
                times.push_back(took.count());
                spent += took.count();
            }
            warm = true;
        }
        return median(times);
    };

    const double thin = measure("thin", thin_scene());
    if (thin <= 0.0) {
        return 1;
    }
    std::fprintf(stderr, "%-14s %10.2f\n", "thin", thin);
    // Measured from the last scene in picker order back, each written to stderr as it is in,
    // so that a run stopped early under load still has most of them: Clouds, second in the
    // order, costs far more than any other on lavapipe.
    const auto& order = drelvane::picker_order();
    rows.resize(order.size());
    for (std::size_t i = order.size(); i-- > 0;) {
        const std::string name(drelvane::slug(order[i]));
        if (!only.empty() && name != only) {
            continue;
        }
        const double ms = measure(name, app_scene(order[i]));
        if (ms < 0.0) {
            return 1;
        }
        rows[i] = {name, ms};
        std::fprintf(stderr, "%-14s %10.2f %8.2f\n", name.c_str(), ms, ms / thin);
    }
    if (!only.empty()) {
        return 0;
    }
    std::vector<double> all;
    for (const Row& row : rows) {
        all.push_back(row.ms);
    }
    const double typical = median(all);

    std::printf("%-3s %-14s %10s %8s %8s\n", "#", "scene", "ms/frame", "x thin", "x median");
    std::printf("%-3s %-14s %10.2f %8.2f %8.2f\n", "-", "thin", thin, 1.0, thin / typical);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        std::printf("%-3zu %-14s %10.2f %8.2f %8.2f%s\n", i + 1, row.name.c_str(), row.ms,
                    row.ms / thin, row.ms / typical, row.ms > 3.0 * typical ? "  above 3x" : "");
    }
    std::printf("median scene %.2f ms\n", typical);
    return 0;
}
