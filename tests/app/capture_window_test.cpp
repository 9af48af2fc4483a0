/*
 * Checks how capture options turn into a window configuration. One test walks a table of modes to
 * see which size and visibility each one gets; the other starts from untouched options, so it pins
 * the default size and frame rate as well as the decoration switch.
 */
#include "capture_window.h"

#include <gtest/gtest.h>

namespace drelvane {
namespace {

using capture::CaptureMode;
using capture::CaptureOptions;

TEST(CaptureWindowConfig, SizeAndVisibilityFollowTheMode) {
    const struct {
        CaptureMode mode;
        std::uint32_t width;
        std::uint32_t height;
        bool visible;
    } cases[] = {
        {CaptureMode::Video, 1920, 1080, true},    {CaptureMode::Both, 1920, 1080, true},
        {CaptureMode::Play, 1080, 1920, true},     {CaptureMode::Screenshots, 800, 600, true},
        {CaptureMode::UiScreens, 800, 600, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        CaptureOptions options;
        options.mode = c.mode;
        // The two sizes differ so that the result shows which one was used: Video and Both expect
        // 1920x1080, Screenshots and UiScreens expect 800x600, and Play expects 1080x1920, the
        // video size with its sides swapped.
        options.video_size = {1920, 1080};
        options.screenshot_size = {800, 600};
        options.fps = 24;
        const auto config = capture_window_config(options);
        EXPECT_EQ(config.title, "Korvel Capture");
        EXPECT_EQ(config.width, c.width);
        EXPECT_EQ(config.height, c.height);
        EXPECT_EQ(config.visible, c.visible);
        EXPECT_FALSE(config.resizable);
        EXPECT_TRUE(config.borderless);
        EXPECT_EQ(config.frame_limit_mode, 1);
        EXPECT_EQ(config.fps_cap, 24.0f);
        // Frames are read back: a minimised capture window keeps drawing.
        EXPECT_FALSE(config.pause_when_hidden);
    }
}

TEST(CaptureWindowConfig, DefaultsAndDecorations) {
    CaptureOptions options;
    auto config = capture_window_config(options);
    EXPECT_EQ(config.width, 3840u);  // Both: the video size
    EXPECT_EQ(config.height, 2160u);
    EXPECT_EQ(config.fps_cap, 60.0f);
    options.hide_decorations = false;
    EXPECT_FALSE(capture_window_config(options).borderless);
}

}  // namespace
}  // namespace drelvane
