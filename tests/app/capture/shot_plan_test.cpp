/*
 * Checks which images each capture mode plans: their paths, sizes and order. Most tests turn
 * options into sets with screenshot_plan and flatten them through images(), so a whole plan
 * compares as a list of strings. The last test calls the naming functions directly for numbers and
 * names that the plans don't reach.
 */
#include "capture/shot_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace drelvane::capture {
namespace {

namespace fs = std::filesystem;

// Every image a plan writes, as "path WxH", in rendering order.
std::vector<std::string> images(const std::vector<ShotSet>& sets) {
    std::vector<std::string> all;
    for (const ShotSet& set : sets) {
        for (std::size_t n = 1; n <= set.shots.size(); ++n) {
            // File numbers count from 1 within a set, hence the loop bounds. generic_string gives
            // forward slashes on every platform, so the expected paths can be plain literals.
            all.push_back(shot_path(set.dir, shot_file_name(set, n)).generic_string() + " " +
                          std::to_string(set.width) + "x" + std::to_string(set.height));
        }
    }
    return all;
}

CaptureOptions options_for(CaptureMode mode) {
    CaptureOptions options;
    options.mode = mode;
    options.output_dir = "out";
    options.screenshot_size = {320, 180};
    return options;
}

TEST(ShotPlan, ScreenshotsFollowTheOnlyListOrThePickerOrder) {
    CaptureOptions options = options_for(CaptureMode::Screenshots);
    // Fire is listed twice to show that repeats are kept and that the number follows the place in
    // the list, not the scene.
    options.only = {SceneKind::Fire, SceneKind::Aurora, SceneKind::Fire};
    EXPECT_EQ(images(screenshot_plan(options)),
              (std::vector<std::string>{"out/screenshots/01_fire.png 320x180",
                                        "out/screenshots/02_aurora.png 320x180",
                                        "out/screenshots/03_fire.png 320x180"}));

    options.only.clear();
    options.mode = CaptureMode::Both;
    const auto all = images(screenshot_plan(options));
    // Stops here on a wrong count, since the lines below index into the list. The last name
    // carries 30, so adding a scene changes that expectation too.
    ASSERT_EQ(all.size(), kSceneCount);
    EXPECT_EQ(all.front(), "out/screenshots/01_plasmaring.png 320x180");
    EXPECT_EQ(all[4], "out/screenshots/05_warp.png 320x180");
    EXPECT_EQ(all.back(), "out/screenshots/30_korvel.png 320x180");
    EXPECT_FALSE(shots_without_alpha(CaptureMode::Screenshots));
    EXPECT_FALSE(shots_without_alpha(CaptureMode::Both));
}

TEST(ShotPlan, ThePlayPackIsTheFeatureGraphicAndFourDeviceSets) {
    CaptureOptions options = options_for(CaptureMode::Play);
    options.only = {SceneKind::Fire};  // not used by the pack
    const auto sets = screenshot_plan(options);
    const auto all = images(sets);
    // One graphic plus four devices with eight shots each: 1 + 4 * 8 = 33.
    ASSERT_EQ(all.size(), 33u);
    EXPECT_EQ(all[0], "out/feature-graphic.png 1024x500");
    EXPECT_EQ(sets[0].shots, (std::vector<Shot>{{ShotKind::Grid, 0}}));
    const char* firsts[] = {
        "phone_01_plasmaring.png 1080x1920", "tablet7_01_plasmaring.png 1920x1200",
        "tablet10_01_plasmaring.png 2560x1600", "desktop_01_plasmaring.png 3840x2160"};
    for (std::size_t d = 0; d < 4; ++d) {
        SCOPED_TRACE(firsts[d]);
        // Skips the graphic and the earlier devices' shots: for d = 2 this is all[17], the first
        // tablet10 image. The sets themselves are indexed by 1 + d for the same reason.
        EXPECT_EQ(all[1 + d * 8], std::string("out/") + firsts[d]);
        ASSERT_EQ(sets[1 + d].shots.size(), 8u);
        for (std::uint64_t p = 0; p < 8; ++p) {
            EXPECT_EQ(sets[1 + d].shots[p], (Shot{ShotKind::Scene, p}));
        }
    }
    EXPECT_EQ(all[8], "out/phone_08_lava.png 1080x1920");
    EXPECT_TRUE(shots_without_alpha(CaptureMode::Play));
}

TEST(ShotPlan, UiScreensAreFourShotsAtFourSizes) {
    const auto all = images(screenshot_plan(options_for(CaptureMode::UiScreens)));
    std::vector<std::string> expected;
    for (const char* screen :
         {"phone 1080x1920", "tablet 1600x2560", "tablet10 2160x3840", "landscape 1920x1080"}) {
        const std::string text(screen);
        // Splits at the space: "tablet10 2160x3840" gives the folder "tablet10" and the size
        // "2160x3840".
        const std::string name = text.substr(0, text.find(' '));
        const std::string size = text.substr(text.find(' ') + 1);
        for (const char* file :
             {"01_grid.png", "02_grid-scrolled.png", "03_settings.png", "04_plasmaring.png"}) {
            // Numbering starts again at 01 in each folder, and one screen's four images come
            // before the next screen's.
            expected.push_back("out/ui-screens/" + name + "/" + file + " " + size);
        }
    }
    EXPECT_EQ(all, expected);
    EXPECT_TRUE(shots_without_alpha(CaptureMode::UiScreens));
}

TEST(ShotPlan, VideoHasNoImages) {
    EXPECT_TRUE(screenshot_plan(options_for(CaptureMode::Video)).empty());
}

TEST(ShotPlan, NamesAndNumbers) {
    EXPECT_EQ(ui_shot_name({ShotKind::PreviewPage, 11}), "eventhorizon");
    // Positions count from 0, so 29 is the scene whose file is numbered 30 in the full plan.
    EXPECT_EQ(ui_shot_name({ShotKind::Scene, 29}), "korvel");
    ShotSet set;
    // All the shots share position 1, so the changing numbers below can only come from the second
    // argument. Numbers are padded to two digits and grow past that: 9 gives 09, 120 stays 120.
    set.shots.assign(120, Shot{ShotKind::Scene, 1});
    EXPECT_EQ(shot_file_name(set, 9), "09_clouds.png");
    EXPECT_EQ(shot_file_name(set, 120), "120_clouds.png");
    set.prefix = "phone";
    EXPECT_EQ(shot_file_name(set, 100), "phone_100_clouds.png");
    // The prefix is still set here: a fixed name wins over both the prefix and the number.
    set.fixed_name = "feature-graphic";
    EXPECT_EQ(shot_file_name(set, 3), "feature-graphic.png");
}

}  // namespace
}  // namespace drelvane::capture
