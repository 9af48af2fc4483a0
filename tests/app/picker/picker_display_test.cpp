// The picker as the built program shows it, on an X server of the test's own with lavapipe and
// the validation layer: the start-up logo, then the grid with its marks, the settings page
// opened from the gear, a theme and a slider changed with the X pointer, and the keys that
// close the page and end the program. Screenshots go under the build tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/context_fixture.h"
#include "support/drelvane_process.h"
#include "support/private_x_server.h"
#include "support/scratch_dir.h"
#include "support/validation_log_file.h"
// Last: Xlib's macros must not reach the headers above.
#include "support/x11_screenshot.h"
#include "support/x11_test_window.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using korvel_test::Shot;
using namespace std::chrono_literals;

// How long a wait for the program may take: it draws in software under the validation layer,
// a frame in seconds on a busy machine.
constexpr std::chrono::seconds kSlowMachine = 2min;

fs::path output_dir() {
    const fs::path dir = fs::path(KORVEL_BINARY_DIR) / "picker_display";
    fs::create_directories(dir);
    return dir;
}

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

Rgb rgb_at(const Shot& s, int x, int y) {
    return {s.at(x, y, 0), s.at(x, y, 1), s.at(x, y, 2)};
}

bool bright_green(const Rgb& c) {
    return c.g > 200 && c.r < 90 && c.b < 90;
}

// The window's geometry at 1280 x 720: tiles of 300 x 236 from (16, 80), 316 apart across
// and 252 down; a tile's badge 8 units in from its top right corner, 58 x 22.
constexpr int kTileX = 16;
constexpr int kTileY = 80;
constexpr int kTileStep = 316;
constexpr int kRowStep = 252;

bool badge_shown(const Shot& s, int column, int row) {
    const int x = kTileX + column * kTileStep + 300 - 8 - 29;
    const int y = kTileY + row * kRowStep + 9;
    return bright_green(rgb_at(s, x, y)) && bright_green(rgb_at(s, x - 20, y + 1));
}

class PickerDisplayTest : public korvel_test::ScratchDirTest {
  protected:
    PickerDisplayTest() : ScratchDirTest("korvel_picker_display_") {}

    void SetUp() override {
        ScratchDirTest::SetUp();
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X display (xvfb-run)";
        }
        data_ = dir_ / "data";
        fs::create_directories(data_);
    }

    // Starts the program and waits for its window; the time to its first drawn frame goes
    // into the test's record.
    void start() {
        x_server_.emplace();
        ASSERT_FALSE(x_server_->display().empty());
        const auto icd = korvel_test::lavapipe_icd();
        ASSERT_TRUE(icd.has_value()) << "no lavapipe driver";
        icd_env_.emplace("VK_ICD_FILENAMES", *icd);
        validation_.emplace(dir_);
        x_.emplace();
        ASSERT_TRUE(*x_);
        const auto started = Clock::now();
        program_.emplace(fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane", data_, dir_ / "out.txt");
        ASSERT_TRUE(program_->started());
        const auto pid = static_cast<std::uint32_t>(program_->pid());
        const auto window = x_->wait_for([&](const korvel_test::XWindowInfo& w) {
            return w.viewable && w.pid == pid && w.title == "Korvel";
        });
        ASSERT_TRUE(window.has_value()) << read(dir_ / "out.txt");
        window_ = window->id;
        EXPECT_EQ(window->width, 1280);
        EXPECT_EQ(window->height, 720);

        // The first frame is the black cover with the green logo in its middle.
        const auto logo = wait_for_shot(
            [](const Shot& s) {
                for (int y = 300; y < 420; y += 2) {
                    for (int x = 592; x < 688; x += 2) {
                        if (s.at(x, y, 1) > 60) {
                            return rgb_at(s, 20, 20).g < 8;
                        }
                    }
                }
                return false;
            },
            kSlowMachine, 10ms);
        ASSERT_TRUE(logo.has_value()) << "no start-up logo";
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
        RecordProperty("first_frame_ms", std::to_string(ms));
        std::printf("first picker frame on screen %lld ms after the start\n",
                    static_cast<long long>(ms));
        save(*logo, "logo");
    }

    // Ends the program with Escape on the grid and checks how it went.
    void quit() {
        xdotool("key Escape");
        const auto code = program_->wait_exit(kSlowMachine);
        const std::string log = read(data_ / "log.txt");
        // Where it stopped: the tail of its log.
        ASSERT_TRUE(code.has_value())
            << "Escape on the grid did not end the program:\n"
            << log.substr(log.size() - std::min<std::size_t>(log.size(), 4000));
        EXPECT_EQ(*code, 0) << log.substr(log.size() - std::min<std::size_t>(log.size(), 4000));
        EXPECT_NE(log.find("Execution ended."), std::string::npos);
        EXPECT_EQ(log.find("Render error:"), std::string::npos);
        EXPECT_EQ(validation_->text(), "");
    }

    std::optional<Shot> shot() {
        return korvel_test::screenshot(x_->display(), static_cast<unsigned long>(window_));
    }

    std::optional<Shot> wait_for_shot(const std::function<bool(const Shot&)>& wanted,
                                      Clock::duration limit = kSlowMachine,
                                      Clock::duration every = 100ms) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (std::optional<Shot> s = shot(); s && wanted(*s)) {
                return s;
            }
            std::this_thread::sleep_for(every);
        }
        return std::nullopt;
    }

    // The grid once the cover is gone: the bar and the first tile. The cover stays for ten
    // frames, which a busy machine draws in half a minute.
    std::optional<Shot> wait_for_grid() {
        auto grid = wait_for_shot(
            [](const Shot& s) { return rgb_at(s, 640, 20).g > 30 && rgb_at(s, 166, 200).g > 30; });
        EXPECT_TRUE(grid.has_value()) << "the grid never showed";
        return grid;
    }

    void xdotool(const std::string& arguments) {
        const std::string command = "xdotool " + arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    void move_to(int x, int y) {
        xdotool("mousemove --window " + std::to_string(window_) + " " + std::to_string(x) + " " +
                std::to_string(y));
    }
    void click(int x, int y) {
        move_to(x, y);
        xdotool("click 1");
    }

    bool wait_for_file_line(const char* name, const std::string& line,
                            Clock::duration limit = kSlowMachine) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            const std::string text = read(data_ / name);
            if (text.find(line + "\n") != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    bool wait_for_log(const std::string& text, Clock::duration limit = kSlowMachine) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (read(data_ / "log.txt").find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    void save(const Shot& s, const std::string& name) {
        EXPECT_TRUE(s.save_png(output_dir() / (name + ".png"))) << name;
    }

    fs::path data_;
    ::Window window_ = 0;
    std::optional<korvel_test::PrivateXServer> x_server_;
    std::optional<korvel_test::ScopedEnv> icd_env_;
    std::optional<korvel_test::ValidationLogFile> validation_;
    std::optional<korvel_test::XTestDisplay> x_;
    std::optional<korvel_test::Drelvane> program_;
};

// Which tiles show the badge, as (column, row) of the first three rows.
std::vector<std::pair<int, int>> badged_tiles(const Shot& s) {
    std::vector<std::pair<int, int>> out;
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 4; ++column) {
            if (badge_shown(s, column, row)) {
                out.emplace_back(column, row);
            }
        }
    }
    return out;
}

// Four columns across the first row: tile, gap of page, tile, ... A tile's middle is its live
// preview, black until that scene drew its first frame.
bool four_tiles_across(const Shot& s) {
    for (int column = 0; column < 4; ++column) {
        const int x = kTileX + column * kTileStep;
        if (rgb_at(s, x + 150, 200).g <= rgb_at(s, x - 8, 200).g + 15) {
            return false;
        }
    }
    return true;
}

TEST_F(PickerDisplayTest, GridSettingsThemeSliderAndKeys) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(wait_for_grid());
    // On a busy machine the previews come in one by one after the cover is gone; the program
    // says when the ones on screen have all drawn, and the screen shows them from then on.
    ASSERT_TRUE(wait_for_log("Picker previews drawn: ")) << "the previews were never said drawn";
    const auto grid = wait_for_shot(four_tiles_across, 30s);
    ASSERT_TRUE(grid.has_value()) << "the first row did not show four tiles once said drawn";
    save(*grid, "grid_dark");
    EXPECT_GT(rgb_at(*grid, 640, 30).g, rgb_at(*grid, 640, 72).g) << "bar above the page";
    EXPECT_EQ(badged_tiles(*grid), (std::vector<std::pair<int, int>>{{0, 0}})) << "PlasmaRing";

    // The gear opens the settings page: the Theme row shows Dark chosen.
    click(1244, 32);
    const auto settings = wait_for_shot([](const Shot& s) {
        const Rgb dark = rgb_at(s, 1080, 345);
        return dark.g > 150 && dark.r < 60 && rgb_at(s, 1164, 345).g < 150;
    });
    ASSERT_TRUE(settings.has_value()) << "the gear did not open the settings page";
    save(*settings, "settings_dark");

    // Light: the page turns light and the file says so first.
    click(1164, 358);
    const auto clicked = Clock::now();
    const auto light = wait_for_shot(
        [](const Shot& s) {
            const Rgb page = rgb_at(s, 640, 470);
            return page.r > 200 && page.g > 200 && page.b > 200;
        },
        kSlowMachine, 20ms);
    ASSERT_TRUE(light.has_value()) << "the page did not turn light";
    // How soon is a figure to read, not to assert: the machine may be busy.
    const auto light_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - clicked).count();
    RecordProperty("light_page_ms", std::to_string(light_ms));
    std::printf("page light %lld ms after the click\n", static_cast<long long>(light_ms));
    save(*light, "settings_light");
    ASSERT_TRUE(wait_for_file_line("settings.txt", "theme=light"));
    EXPECT_EQ(read(data_ / "settings.txt").rfind("theme=light\n", 0), 0u);

    // Motion dragged off the slider's left end and let go outside it: saved at zero.
    move_to(1138, 442);
    xdotool("mousedown 1");
    std::this_thread::sleep_for(200ms);
    move_to(1100, 442);
    std::this_thread::sleep_for(200ms);
    move_to(700, 650);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(read(data_ / "settings.txt").find("motion=0.00\n"), std::string::npos)
        << "written only when the drag ends";
    xdotool("mouseup 1");
    EXPECT_TRUE(wait_for_file_line("settings.txt", "motion=0.00"));

    // Escape closes the settings page onto the grid, now light; a second Escape ends it all.
    xdotool("key Escape");
    const auto light_grid = wait_for_shot([](const Shot& s) {
        const Rgb page = rgb_at(s, 324, 200);
        return page.r > 200 && badge_shown(s, 0, 0) && rgb_at(s, 1164, 345).r > 200;
    });
    ASSERT_TRUE(light_grid.has_value()) << "Escape did not close the settings page";
    save(*light_grid, "grid_light");
    quit();
}

// Settings changed while the picker runs (a hand edit, a second picker) show on the open
// settings page, and the next click there changes its own setting only.
TEST_F(PickerDisplayTest, TheSettingsPageFollowsTheFileAndAClickKeepsWhatItSays) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(wait_for_grid());
    click(1244, 32);
    ASSERT_TRUE(wait_for_shot([](const Shot& s) {
        const Rgb dark = rgb_at(s, 1080, 345);
        return dark.g > 150 && dark.r < 60 && rgb_at(s, 1164, 345).g < 150;
    })) << "the gear did not open the settings page";

    // Written whole and renamed into place, as an editor or another picker would.
    {
        std::ofstream(data_ / "settings.new", std::ios::binary)
            << "theme=light\nmotion=0.50\nbattery_saver=on\nauto_cycle=1h\n";
    }
    fs::rename(data_ / "settings.new", data_ / "settings.txt");
    const auto light = wait_for_shot([](const Shot& s) {
        const Rgb page = rgb_at(s, 640, 470);
        return page.r > 200 && page.g > 200 && page.b > 200 && rgb_at(s, 1164, 345).g > 150;
    });
    ASSERT_TRUE(light.has_value()) << "the page did not follow the file";
    save(*light, "settings_followed");

    // Frame Rate 30.
    click(1139, 526);
    ASSERT_TRUE(wait_for_file_line("settings.txt", "frame_rate=30"));
    EXPECT_EQ(read(data_ / "settings.txt"),
              "theme=light\nmotion=0.50\nframe_rate=30\nresolution=auto\nrender_scale=1.00\n"
              "battery_saver=on\nauto_cycle=1h\nunlock_animation=on\ntouch_animation=on\n");

    xdotool("key Escape");
    ASSERT_TRUE(wait_for_shot([](const Shot& s) {
        return rgb_at(s, 324, 200).r > 200 && badge_shown(s, 0, 0);
    })) << "Escape did not close the settings page";
    quit();
}

TEST_F(PickerDisplayTest, TheSceneOfTheConfigFileWearsTheBadge) {
    std::ofstream(data_ / "config.txt") << "Fireflies";
    ASSERT_NO_FATAL_FAILURE(start());
    const auto grid = wait_for_grid();
    ASSERT_TRUE(grid.has_value());
    EXPECT_EQ(badged_tiles(*grid), (std::vector<std::pair<int, int>>{{2, 0}}));
    quit();
}

}  // namespace
