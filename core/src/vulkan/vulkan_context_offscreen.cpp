/*
 * Draws a scene into an offscreen texture, waits a bounded time for the device to finish,
 * optionally writes the pixels to an image file, and hands the texture to the caller. The two
 * shorter entry points only decide whether a save is wanted and pass on to render_offscreen. A
 * draw that outlasts its wait is parked in unfinished_renders_ together with what it uses, and the
 * next render waits for those before it records anything.
 */
#include "platform/environment.h"
#include "platform/path_text.h"
#include "util/log.h"
#include "util/progress_signs.h"
#include "util/saturating.h"
#include "vulkan/offscreen_image_file.h"
#include "vulkan/offscreen_scene.h"
#include "vulkan/one_time_commands.h"
#include "vulkan/vulkan_context.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace core::vulkan {

namespace {

constexpr const char* kTarget = "core::vulkan::vulkan_context";

// Tests give the draw of the first render saved to a file (a shot) a bound of their own
// (milliseconds), short enough for its work to outlive the wait, as a huge shot's does on a
// slow device.
std::optional<std::chrono::nanoseconds> draw_wait_bound() {
    const std::optional<std::string> text = platform::env_var("KORVEL_TEST_OFFSCREEN_WAIT_MS");
    if (!text) {
        return std::nullopt;
    }
    std::uint32_t ms = 0;
    const auto [end, failed] = std::from_chars(text->data(), text->data() + text->size(), ms);
    // from_chars stops at the first character it can't use and still reports success, so the end
    // pointer is checked too: "50" gives 50 ms, while "50ms", an empty value or a number past 32
    // bits gives no bound.
    if (failed != std::errc{} || end != text->data() + text->size()) {
        return std::nullopt;
    }
    return std::chrono::milliseconds{ms};
}

util::Result<void> save_target(const Texture& target, const CommandPool& pool, Queue queue,
                               const std::array<float, 4>& viewport, const OffscreenSave& save) {
    KTRY_ASSIGN(auto rgba, target.read_back(pool, queue));
    const auto width = util::saturating_cast<std::uint32_t>(viewport[2]);
    const auto height = util::saturating_cast<std::uint32_t>(viewport[3]);
    util::note_progress();
    // The channel count handed to the writer has to match the buffer: a 2x2 image is 16 bytes with
    // alpha and 12 without.
    if (save.drop_alpha) {
        const std::vector<std::uint8_t> rgb = rgba_to_rgb(rgba, width, height);
        util::note_progress();
        KTRY(write_image_file(save.path, rgb, width, height, 3));
    } else {
        KTRY(write_image_file(save.path, rgba, width, height, 4));
    }
    KLOG_INFO(kTarget, "Offscreen render saved to: {}", platform::path_to_utf8(save.path));
    return util::Ok();
}

}  // namespace

util::Result<Texture> VulkanContext::render_offscreen(const OffscreenSceneDesc& scene,
                                                      const std::array<float, 4>& viewport,
                                                      const std::optional<OffscreenSave>& save) {
    KTRY(unfinished_renders_.wait_all());
    TextureMap procedural;
    for (const OffscreenEntity& entity : scene.entities) {
        // A texture the scene brings wins over a procedural one, and a name shared by several
        // entities is made once. When create returns null nothing is stored, so a later entity
        // with that name asks again.
        if (!entity.texture || scene.textures.contains(*entity.texture) ||
            procedural.contains(*entity.texture)) {
            continue;
        }
        if (std::shared_ptr<Texture> texture = procedural_textures_.create(*entity.texture)) {
            procedural.emplace(*entity.texture, std::move(texture));
        }
    }

    KTRY_ASSIGN(auto offscreen,
                OffscreenScene::create(gpu_.device, scene, viewport, frame_set_layout_,
                                       default_texture_, procedural));
    KTRY_ASSIGN(VkCommandBuffer commands, begin_single_time_commands(*graphics_command_pool_));
    offscreen.record(commands);
    const auto submitted = std::chrono::steady_clock::now();
    KTRY_ASSIGN(SubmittedCommands drawn,
                submit_single_time_commands(*graphics_command_pool_, gpu_.graphics, commands));
    std::optional<std::chrono::nanoseconds> bound;
    // The flag flips only for a render that saves, because `save` is tested first; renders kept in
    // memory leave the test bound unused for the first shot.
    if (save && !std::exchange(saved_once_, true)) {
        bound = draw_wait_bound();
    }
    const std::chrono::nanoseconds waited = bound.value_or(gpu_.device->fence_wait_bound());
    const util::Result<bool> ended = drawn.fence().ended_within(waited);
    if (!ended.ok() || !*ended) {
        // A failed wait is looked at once more; what may still run keeps what it uses.
        if (ended.ok() || !submission_settled(drawn.fence())) {
            // The scene is only borrowed from the caller, so its texture map is copied to outlive
            // this call. Merging loses nothing, as the loop above made no procedural texture under
            // a name the scene already had.
            TextureMap sampled = scene.textures;
            sampled.merge(procedural);
            unfinished_renders_.keep(
                {std::move(offscreen), std::move(sampled), submitted, std::move(drawn)});
        }
        if (!ended.ok()) {
            return ended.error();
        }
        // The cast drops fractions of a second, so a wait of 2500 ms is reported as 2 s.
        return util::Error::text(fmt::format(
            "the graphics device did not finish the draw within {} s; it is left to end before "
            "the next render",
            std::chrono::duration_cast<std::chrono::seconds>(waited).count()));
    }

    // Saving comes before take_target because it reads the texture while the scene still owns it.
    // If the save fails, the caller gets the error and no texture.
    if (save) {
        if (!offscreen.target()) {
            return util::Error::text("Target texture missing during save");
        }
        KTRY(save_target(*offscreen.target(), *graphics_command_pool_, gpu_.graphics, viewport,
                         *save));
    }

    std::optional<Texture> target = offscreen.take_target();
    if (!target) {
        return util::Error::text("Offscreen texture was already taken or failed to initialize");
    }
    // Returning `*target` alone would ask for a copy, since it names the optional's content and
    // not a local; the move passes ownership on.
    return std::move(*target);
}

// Without a path nothing is written and the texture is only returned; with one, the file keeps its
// alpha channel.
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
