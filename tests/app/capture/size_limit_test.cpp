/*
 * Runs size_above_limit over pairs of a screenshot and a video size for each mode, and compares
 * the whole refusal text, or nullopt where the sizes are accepted.
 */
#include "capture/size_limit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace drelvane::capture {
namespace {

// Each mode is held to the sizes it makes a window or a target of, and only to those.
TEST(SizeLimit, EachModeIsHeldToTheSizesItRendersAt) {
    // One pixel over on the width alone is enough to be refused, however small the other side.
    const CaptureSize big{16385, 90};
    // Exactly at the limit on its height, so the limit itself is still allowed.
    const CaptureSize fits{160, 16384};
    const struct {
        CaptureMode mode;
        CaptureSize screenshot, video;
        // The text names the option at fault, so a mode that uses both sizes shows which one was
        // refused. Play accepts a large screenshot size, as its images have sizes of their own,
        // but is held to the video size.
        std::optional<std::string> refused;
    } cases[] = {
        {CaptureMode::Screenshots, big, big,
         "--screenshot-size 16385x90 is larger than this device's image limit of 16384 pixels "
         "a side"},
        {CaptureMode::Screenshots, fits, big, std::nullopt},
        {CaptureMode::UiScreens, big, fits,
         "--screenshot-size 16385x90 is larger than this "
         "device's image limit of 16384 pixels a side"},
        {CaptureMode::Video, big, fits, std::nullopt},
        {CaptureMode::Video, fits, big,
         "--video-size 16385x90 is larger than this device's image limit of 16384 pixels a side"},
        {CaptureMode::Both, fits, big,
         "--video-size 16385x90 is larger than this device's image limit of 16384 pixels a side"},
        {CaptureMode::Both, big, fits,
         "--screenshot-size 16385x90 is larger than this device's "
         "image limit of 16384 pixels a side"},
        {CaptureMode::Play, big, fits, std::nullopt},
        {CaptureMode::Play, fits, big,
         "--video-size 16385x90 is larger than this device's image limit of 16384 pixels a side"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        CaptureOptions options;
        options.mode = c.mode;
        options.screenshot_size = c.screenshot;
        options.video_size = c.video;
        EXPECT_EQ(size_above_limit(options, 16384), c.refused);
    }
}

}  // namespace
}  // namespace drelvane::capture
