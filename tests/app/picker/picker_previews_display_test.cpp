// The picker with its live previews in the real engine on an X server of the test's own, with
// the validation layer on: first run inside the test, where the preview targets can be read,
// then as the built program, clicked through a preview page to an applied scene. Screenshots
// are saved as PNG under the build tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app_icon.h"
#include "engine/engine.h"
#include "run_app.h"
#include "scenes/scene_kind.h"
#include "support/context_fixture.h"
#include "support/drelvane_process.h"
#include "support/drelvane_run.h"
#include "support/eventually.h"
#include "support/private_x_server.h"
#include "support/scratch_dir.h"
#include "support/validation_log_file.h"
#include "support/x11_screenshot.h"
#include "vulkan/render_target_registry.h"

// Last: Xlib's macros must not reach the headers above.
#include <X11/Xlib.h>

namespace drelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using korvel_test::Shot;

constexpr int kWidth = 1280;
constexpr int kBarHeight = 64;

fs::path shots_dir() {
    const fs::path dir = fs::path(KORVEL_BINARY_DIR) / "picker_previews";
    fs::create_directories(dir);
    return dir;
}

// Generous: a software renderer beside many other tests may draw a frame or two a second.
bool eventually(const std::function<bool()>& done, Clock::duration limit = 180s) {
    return korvel_test::eventually(done, limit);
}

std::string run_text(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        pclose(pipe);
    }
    return out;
}

void xdotool(const std::string& arguments) {
    const std::string command = "xdotool " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The engine's window ("Korvel"), once it is mapped.
std::optional<unsigned long> find_window() {
    std::optional<unsigned long> found;
    eventually(
        [&] {
            const std::string id =
                run_text("xdotool search --onlyvisible --name '^Korvel$' 2>/dev/null");
            if (!id.empty()) {
                found = std::stoul(id);
            }
            return found.has_value();
        },
        60s);
    return found;
}

// Share of pixels inside the box that differ by more than `steps` in some channel.
double changed_share(const Shot& a, const Shot& b, std::array<int, 4> box, int steps = 6) {
    std::size_t changed = 0;
    std::size_t all = 0;
    for (int y = box[1]; y < box[1] + box[3]; ++y) {
        for (int x = box[0]; x < box[0] + box[2]; ++x) {
            int d = 0;
            for (int c = 0; c < 3; ++c) {
                d = std::max(d, std::abs(int{a.at(x, y, c)} - int{b.at(x, y, c)}));
            }
            changed += d > steps ? 1 : 0;
            ++all;
        }
    }
    return all == 0 ? 0.0 : double(changed) / double(all);
}

std::size_t colours_in(const Shot& s, std::array<int, 4> box) {
    std::set<std::uint32_t> colours;
    for (int y = box[1]; y < box[1] + box[3]; ++y) {
        for (int x = box[0]; x < box[0] + box[2]; ++x) {
            colours.insert(std::uint32_t(s.at(x, y, 0)) << 16 | std::uint32_t(s.at(x, y, 1)) << 8 |
                           s.at(x, y, 2));
        }
    }
    return colours.size();
}

// The inner part of a target's rectangle, away from the rounded corners.
std::array<int, 4> inner_box(const std::array<float, 4>& rect) {
    return {int(rect[0] + rect[2] * 0.2f), int(rect[1] + rect[3] * 0.2f), int(rect[2] * 0.6f),
            int(rect[3] * 0.6f)};
}

class PickerPreviewsDisplayTest : public korvel_test::ScratchDirTest {
  protected:
    PickerPreviewsDisplayTest() : ScratchDirTest("korvel_picker_previews_") {}
    void SetUp() override {
        ScratchDirTest::SetUp();
        validation_.emplace(dir_);
    }

    std::optional<Shot> shot(unsigned long window, const std::string& name) {
        auto taken = korvel_test::screenshot(display_, window);
        EXPECT_TRUE(taken.has_value());
        if (taken) {
            EXPECT_TRUE(taken->save_png(shots_dir() / (name + ".png")));
        }
        return taken;
    }

    korvel_test::PrivateXServer x_;
    std::optional<korvel_test::ValidationLogFile> validation_;
    Display* display_ = nullptr;
};

// Shown previews: the specs that show a picture now.
std::vector<core::vulkan::RenderTargetSpec> shown_targets() {
    std::vector<core::vulkan::RenderTargetSpec> shown;
    for (const auto& spec : core::vulkan::snapshot_render_targets()) {
        if (spec.anchor && spec.clip[2] >= 1.0f && spec.clip[3] >= 1.0f) {
            shown.push_back(spec);
        }
    }
    return shown;
}

TEST_F(PickerPreviewsDisplayTest, VisibleTilesShowLiveScenesBelowTheTitleBarAndFarOnesStop) {
    const fs::path data = dir_ / "data";
    fs::create_directories(data);
    korvel_test::ScopedEnv data_env("KORVEL_DATA_DIR", data.string());

    core::engine::Engine engine = core::engine::Engine::create(app_icon());
    const auto hub = engine.hub;
    const auto scenes = engine.scenes;
    std::thread driver([&] {
        // A failed assertion leaves `drive` early; the engine is still shut down after it.
        const auto drive = [&] {
            display_ = XOpenDisplay(nullptr);
            const auto window = find_window();
            EXPECT_TRUE(window && display_ != nullptr);
            if (window && display_ != nullptr) {
                // The first row of four and the second, whole and all ready.
                std::vector<core::vulkan::RenderTargetSpec> shown;
                const bool ready = eventually([&] {
                    shown = shown_targets();
                    std::erase_if(shown, [](const auto& s) { return s.clip[3] < 100.0f; });
                    return shown.size() >= 8 &&
                           std::all_of(shown.begin(), shown.end(), [](const auto& s) {
                               return core::vulkan::is_preview_ready(s.id);
                           });
                });
                EXPECT_TRUE(ready) << shown.size() << " previews shown";
                // Ready previews show their scenes once the scenes' pipelines are built, which a
                // software renderer on a busy machine takes a while to do.
                const auto all_varied = [&](const Shot& taken) {
                    return std::all_of(shown.begin(), shown.end(), [&](const auto& spec) {
                        return colours_in(taken, inner_box(spec.clip)) > 20u;
                    });
                };
                std::optional<Shot> first;
                eventually(
                    [&] {
                        first = korvel_test::screenshot(display_, *window);
                        return first && all_varied(*first);
                    },
                    120s);
                first = shot(*window, "grid_1");
                // A software renderer on a busy machine may draw only a frame or two a second.
                const auto moving = [&](const Shot& later) {
                    int n = 0;
                    for (const auto& spec : shown) {
                        n += changed_share(*first, later, inner_box(spec.clip), 2) > 0.02 ? 1 : 0;
                    }
                    return n;
                };
                std::optional<Shot> second;
                eventually(
                    [&] {
                        std::this_thread::sleep_for(1s);
                        second = korvel_test::screenshot(display_, *window);
                        return second && moving(*second) >= int(shown.size()) / 2;
                    },
                    90s);
                second = shot(*window, "grid_2");
                ASSERT_TRUE(first && second);
                EXPECT_TRUE(all_varied(*second)) << "a visible preview shows a plain fill";
                EXPECT_GE(moving(*second), int(shown.size()) / 2)
                    << "most scenes move between grabs";

                // A few wheel notches: the grid moves under the pinned title bar, which the
                // previews never cover.
                xdotool("mousemove --window " + std::to_string(*window) +
                        " 640 400 sleep 0.3 click --repeat 3 --delay 80 5");
                std::optional<Shot> scrolled;
                eventually(
                    [&] {
                        scrolled = korvel_test::screenshot(display_, *window);
                        return scrolled && changed_share(*second, *scrolled,
                                                         {0, kBarHeight + 20, kWidth, 300}) > 0.2;
                    },
                    90s);
                std::this_thread::sleep_for(1s);
                scrolled = shot(*window, "grid_scrolled");
                ASSERT_TRUE(scrolled);
                EXPECT_GT(changed_share(*second, *scrolled, {0, kBarHeight + 20, kWidth, 300}), 0.2)
                    << "the grid did not scroll";
                EXPECT_LT(changed_share(*second, *scrolled, {0, 0, kWidth, kBarHeight - 1}), 0.002)
                    << "something drew over the title bar";

                // Far down, the first row's targets go while their scenes stay.
                xdotool("click --repeat 40 --delay 30 5");
                const bool gone = eventually(
                    [&] {
                        const auto ids = core::vulkan::render_target_ids();
                        return std::none_of(shown.begin(), shown.begin() + 4, [&](const auto& s) {
                            return std::find(ids.begin(), ids.end(), s.id) != ids.end();
                        });
                    },
                    60s);
                EXPECT_TRUE(gone) << "the first row still draws far out of view";
                for (auto it = shown.begin(); it != shown.begin() + 4; ++it) {
                    EXPECT_NE(scenes->read()->find(it->id), nullptr);
                }
                shot(*window, "grid_bottom");
            }
        };
        drive();
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
        hub->send(core::engine::MessageTarget::All, core::engine::msg::Shutdown{});
    });
    run_app(std::move(engine));
    driver.join();
    EXPECT_EQ(validation_->text(), "");
}

TEST_F(PickerPreviewsDisplayTest, ATileOpensItsPageWhoseApplyStartsTheBackground) {
    const fs::path data = dir_ / "data";
    fs::create_directories(data);
    const fs::path exe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";
    korvel_test::Drelvane picker(exe, data, dir_ / "picker.out");
    ASSERT_TRUE(picker.started());
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    const auto window = find_window();
    ASSERT_TRUE(window);
    const std::string w = std::to_string(*window);
    const auto log = [&] { return korvel_test::read_all(data / "log.txt"); };
    const auto first_kind = picker_order()[0];

    const std::array<int, 4> bar = {0, 0, kWidth, kBarHeight - 1};
    // Waits until the title bar looks like `like` (or, with `same` false, unlike it).
    const auto wait_bar = [&](const Shot& like, bool same, const std::string& name) {
        std::optional<Shot> now;
        const bool seen = eventually(
            [&] {
                now = korvel_test::screenshot(display_, *window);
                return now && (changed_share(like, *now, bar) < 0.002) == same;
            },
            120s);
        shot(*window, name);
        return seen;
    };

    // The grid, once the start-up overlay (black) is gone.
    std::optional<Shot> grid;
    ASSERT_TRUE(eventually([&] {
        grid = korvel_test::screenshot(display_, *window);
        return grid && grid->at(640, 32, 0) + grid->at(640, 32, 1) + grid->at(640, 32, 2) > 60;
    }));
    std::this_thread::sleep_for(1s);
    grid = shot(*window, "program_grid");
    ASSERT_TRUE(grid);
    const auto open_first_tile = [&](const std::string& name) {
        xdotool("mousemove --window " + w + " 160 200 click 1");
        return wait_bar(*grid, false, name);
    };
    ASSERT_TRUE(open_first_tile("program_preview_page")) << "no preview page";
    EXPECT_NE(log().find(fmt::format("Creating preview for {}", first_kind)), std::string::npos);

    xdotool("mousemove --window " + w + " 640 678 click 1");
    EXPECT_TRUE(eventually([&] {
        return korvel_test::read_all(data / "config.txt") == std::string(debug_name(first_kind));
    }));
    EXPECT_TRUE(eventually([&] { return fs::exists(data / "background.pid"); }, 60s))
        << "no desktop background started";
    {
        korvel_test::Drelvane stop(exe, data, dir_ / "stop.out", {"--background", "stop"});
        EXPECT_EQ(stop.wait_exit(60s), 0);
    }
    EXPECT_TRUE(wait_bar(*grid, true, "program_after_apply")) << "apply returns to the grid";

    // Another page, left with Escape; then Escape quits.
    ASSERT_TRUE(open_first_tile("program_preview_page_2"));
    xdotool("key --window " + w + " Escape");
    EXPECT_TRUE(wait_bar(*grid, true, "program_escaped")) << "Escape returns to the grid";
    EXPECT_TRUE(picker.running());
    xdotool("key --window " + w + " Escape");
    // Ending waits for the frames in flight of every live preview: long on a busy machine.
    EXPECT_EQ(picker.wait_exit(2min), 0) << log();
    EXPECT_NE(log().find("Execution ended."), std::string::npos);
    XCloseDisplay(display_);
    display_ = nullptr;
    EXPECT_EQ(validation_->text(), "");
}

}  // namespace
}  // namespace drelvane
