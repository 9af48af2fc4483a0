/*
 * Compares the sizes a capture mode uses with the largest image side a GPU can render and words
 * the refusal. check_sizes_against_gpus finds the limit and leaves the comparison to
 * size_above_limit.
 */
#include "capture/size_limit.h"

#include <fmt/format.h>

#include "vulkan/image_limit.h"

namespace drelvane::capture {

std::optional<std::string> size_above_limit(const CaptureOptions& options, std::uint32_t limit) {
    const bool shots = options.mode == CaptureMode::Screenshots ||
                       options.mode == CaptureMode::Both || options.mode == CaptureMode::UiScreens;
    const bool video = options.mode == CaptureMode::Video || options.mode == CaptureMode::Both ||
                       options.mode == CaptureMode::Play;
    const auto above = [&](const char* option, CaptureSize size) -> std::optional<std::string> {
        // A side equal to the limit fits: with 4096, 4096x4096 passes and 4097x100 is refused.
        if (size.width <= limit && size.height <= limit) {
            return std::nullopt;
        }
        return fmt::format("{} {}x{} is larger than this device's image limit of {} pixels a side",
                           option, size.width, size.height, limit);
    };
    if (shots) {
        // Both checks both sizes, the screenshot size first, so when the two are too large the
        // message names only that one.
        if (auto refused = above("--screenshot-size", options.screenshot_size)) {
            return refused;
        }
    }
    if (video) {
        return above("--video-size", options.video_size);
    }
    return std::nullopt;
}

core::util::Result<void> check_sizes_against_gpus(const CaptureOptions& options) {
    const auto limit = core::vulkan::largest_image_side();
    if (!limit.ok()) {
        // An unknown limit is no reason to refuse the run.
        return core::util::Ok();
    }
    if (auto refused = size_above_limit(options, *limit)) {
        return core::util::Error::text(std::move(*refused));
    }
    return core::util::Ok();
}

}  // namespace drelvane::capture
