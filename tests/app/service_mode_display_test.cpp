// run_app in service mode, as a desktop-host child runs it: a service engine handed a window of
// its own (here a plain X window) by Init, Resize and Execute, with the validation layer on.
// The test reads the window back and saves every screenshot as a PNG under the build tree.

#include "support/context_fixture.h"
#include "support/log_capture.h"
#include "support/x11_screenshot.h"

#include "engine/engine.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "run_app.h"
#include "vulkan/pipeline_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Last: Xlib's macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>

namespace drelvane {
namespace {

namespace fs = std::filesystem;
namespace msg = core::engine::msg;
using core::engine::MessageTarget;
using korvel_test::Shot;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

fs::path output_dir() {
    const fs::path dir = fs::path(KORVEL_BINARY_DIR) / "service_mode";
    fs::create_directories(dir);
    return dir;
}

// The swapchain is sRGB, so the window holds encoded values.
double linear(std::uint8_t value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

int pixel_difference(const Shot& a, const Shot& b, int x, int y) {
    int d = 0;
    for (int c = 0; c < 3; ++c) {
        d = std::max(d, std::abs(int{a.at(x, y, c)} - int{b.at(x, y, c)}));
    }
    return d;
}

using Region = std::function<bool(int x, int y)>;

// Share of the region's pixels whose colour differs by more than `steps` in some channel.
double changed_share(const Shot& a, const Shot& b, int steps, const Region& in = {}) {
    std::size_t changed = 0;
    std::size_t count = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (in && !in(x, y)) {
                continue;
            }
            ++count;
            changed += pixel_difference(a, b, x, y) > steps ? 1 : 0;
        }
    }
    return count == 0 ? 0.0 : double(changed) / double(count);
}

// Many colours and a wide brightness range: a scene, not a plain fill.
bool varied(const Shot& s) {
    std::set<std::uint32_t> colours;
    int darkest = 3 * 255;
    int brightest = 0;
    for (std::size_t i = 0; i + 2 < s.rgb.size(); i += 3) {
        colours.insert(std::uint32_t(s.rgb[i]) << 16 | std::uint32_t(s.rgb[i + 1]) << 8 |
                       s.rgb[i + 2]);
        const int sum = s.rgb[i] + s.rgb[i + 1] + s.rgb[i + 2];
        darkest = std::min(darkest, sum);
        brightest = std::max(brightest, sum);
    }
    return colours.size() > 100 && brightest - darkest > 90;
}

// One desktop-host child's run on the test window: run_app on the calling thread, the steps of
// `drive` on another, which ends the run with Shutdown.
class ServiceModeTest : public korvel_test::ContextFixture {
  protected:
    void SetUp() override {
        ContextFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The data directory is settled once per process, and CTest gives each test its own.
        data_ = core::platform::temp_dir() /
                ("korvel_service_mode_" + std::to_string(core::platform::process_id()));
        fs::remove_all(data_);
        fs::create_directories(data_);
        data_env_.emplace("KORVEL_DATA_DIR", data_.string());
        headless_.emplace("KORVEL_HEADLESS", "1");
    }
    void TearDown() override {
        ContextFixture::TearDown();
        headless_.reset();
        data_env_.reset();
        std::error_code ec;
        fs::remove_all(data_, ec);
    }

    void write_file(const char* name, const std::string& text) {
        std::ofstream(data_ / name, std::ios::binary) << text;
    }

    // Runs the child until `drive` returns; false from `drive` fails the test with `why_`.
    void run(const std::function<bool()>& drive) {
        core::engine::Engine engine = core::engine::Engine::new_service({});
        hub_ = engine.hub;
        scenes_ = engine.scenes;
        const auto source = std::shared_ptr<const core::platform::WindowHandleSource>(
            &window(), [](const core::platform::WindowHandleSource*) {});
        const float w = float(window_width);
        const float h = float(window_height);
        hub_->send(MessageTarget::Main, msg::Init{source});
        hub_->send(MessageTarget::Main, msg::Resize{w, h, w / h, 1.0f, 0.0f});
        hub_->send(MessageTarget::Main, msg::Execute{});

        bool driven = false;
        std::thread driver([&] {
            display_ = XOpenDisplay(nullptr);
            if (display_ != nullptr) {
                const auto id = static_cast<::Window>(window().window_handle());
                // Display tests share one screen: a window another test maps on top would
                // otherwise be what a screenshot shows.
                XCompositeRedirectWindow(static_cast<Display*>(display_), id,
                                         CompositeRedirectAutomatic);
                XSync(static_cast<Display*>(display_), False);
                driven = log_.wait_for("Vulkan Context created successfully") && drive();
                XCloseDisplay(static_cast<Display*>(display_));
            }
            hub_->send(MessageTarget::Main, msg::Shutdown{});
        });
        run_app(std::move(engine));
        driver.join();
        EXPECT_TRUE(driven) << why_;
        for (const std::string& line : log_.lines()) {
            EXPECT_EQ(line.find("Render error:"), std::string::npos) << line;
        }
    }

    std::optional<Shot> shot() {
        return korvel_test::screenshot(display_,
                                       static_cast<unsigned long>(window().window_handle()));
    }

    // The first screenshot within `limit` that passes `wanted`.
    std::optional<Shot> wait_for_shot(const std::function<bool(const Shot&)>& wanted,
                                      Clock::duration limit = 60s) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (std::optional<Shot> s = shot(); s && wanted(*s)) {
                return s;
            }
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }

    bool fail(std::string why) {
        why_ = std::move(why);
        return false;
    }

    void save(const Shot& s, const std::string& name) {
        EXPECT_TRUE(s.save_png(output_dir() / (name + ".png"))) << name;
    }

    std::size_t lines_with(const std::string& text) const {
        const auto lines = log_.lines();
        return std::size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos;
        }));
    }

    void send(MessageTarget target, core::engine::EngineMessage message) {
        hub_->send(target, std::move(message));
    }

    fs::path data_;
    std::optional<korvel_test::ScopedEnv> data_env_;
    std::optional<korvel_test::ScopedEnv> headless_;
    korvel_test::TargetLogCapture log_{"drelvane", "core::engine::render_thread"};
    std::shared_ptr<const core::engine::MessageHub> hub_;
    core::engine::SharedSceneRegistry scenes_;
    void* display_ = nullptr;
    std::string why_;
};

struct Selection {
    const char* written;  // what config.txt holds
    SceneKind kind;
};

TEST_F(ServiceModeTest, ShowsTheSelectedSceneAndFollowsConfigChanges) {
    // No config.txt: PlasmaRing. Then each of the other four by slug, in assorted case.
    const std::array<Selection, 4> changes = {{
        {"YINYANG", SceneKind::YinYang},
        {"  Love\n", SceneKind::Love},
        {"tIlEs", SceneKind::Tiles},
        {"Warp", SceneKind::Warp},
    }};
    std::vector<Shot> scenes;
    run([&] {
        const auto first = wait_for_shot(varied);
        if (!first) {
            return fail("PlasmaRing never showed");
        }
        std::this_thread::sleep_for(1s);
        const auto later = shot();
        if (!later) {
            return fail("no second screenshot");
        }
        save(*first, "plasma_ring");
        save(*later, "plasma_ring_later");
        EXPECT_GT(changed_share(*first, *later, 2), 0.01) << "a second later looks the same";
        scenes.push_back(*first);

        for (const Selection& s : changes) {
            write_file("config.txt", s.written);
            send(MessageTarget::Main, msg::Execute{});
            const std::string line = fmt::format("Config change detected! Switching to {}", s.kind);
            if (!log_.wait_for(line)) {
                return fail("no switch to " + std::string(debug_name(s.kind)));
            }
            const Shot previous = scenes.back();
            const auto shows_new = [&](const Shot& candidate) {
                return varied(candidate) && changed_share(candidate, previous, 8) > 0.2;
            };
            if (!wait_for_shot(shows_new)) {
                return fail(std::string(debug_name(s.kind)) + " never showed");
            }
            // One more frame set, so the shot is the new scene itself and not a blend. On a
            // loaded machine that frame set can still be one of the switch's own, so the shot
            // is waited for as the first one was.
            std::this_thread::sleep_for(300ms);
            const auto settled = wait_for_shot(shows_new);
            if (!settled) {
                return fail(std::string(debug_name(s.kind)) + " did not stay");
            }
            save(*settled, std::string(slug(s.kind)));
            scenes.push_back(*settled);
        }
        // The same scene again, in another spelling: no switch.
        write_file("config.txt", "warp");
        send(MessageTarget::Main, msg::Execute{});
        std::this_thread::sleep_for(1s);
        return true;
    });

    EXPECT_EQ(lines_with("Service started with drelvane: PlasmaRing"), 1u);
    for (const Selection& s : changes) {
        EXPECT_EQ(lines_with(fmt::format("Config change detected! Switching to {}", s.kind)), 1u);
    }
    EXPECT_EQ(lines_with("Config change detected!"), changes.size());
    ASSERT_EQ(scenes.size(), 5u);
    for (std::size_t a = 0; a < scenes.size(); ++a) {
        EXPECT_TRUE(varied(scenes[a])) << a;
        for (std::size_t b = a + 1; b < scenes.size(); ++b) {
            EXPECT_GT(changed_share(scenes[a], scenes[b], 8), 0.2) << a << " and " << b;
        }
    }
    // Each switch released the scene it replaced.
    EXPECT_EQ(scenes_->read()->scenes.size(), 1u);
    EXPECT_TRUE(fs::exists(data_ / core::vulkan::kServicePipelineCacheFile));
    EXPECT_FALSE(fs::exists(data_ / core::vulkan::kAppPipelineCacheFile));
}

// The two tests below slow the animation down (the user's motion setting), so the scene's own
// motion between two screenshots stays small next to what a lock or a press changes.

TEST_F(ServiceModeTest, LockDimsThePictureByTheScenesAwakeFactor) {
    write_file("settings.txt", "motion=0.05\n");
    write_file("config.txt", "plasma-ring");
    double ratio = 0.0;
    run([&] {
        const auto awake = wait_for_shot(varied);
        if (!awake) {
            return fail("PlasmaRing never showed");
        }
        send(MessageTarget::Main, msg::Presence{2});
        // Dimmed from the first frame after the lock on; one frame set more to be sure.
        wait_for_shot([&](const Shot& s) { return changed_share(*awake, s, 8) > 0.3; }, 5s);
        std::this_thread::sleep_for(300ms);
        const auto locked = shot();
        save(*awake, "plasma_ring_awake");
        save(*locked, "plasma_ring_locked");
        double awake_sum = 0.0;
        double locked_sum = 0.0;
        for (std::size_t i = 0; i < awake->rgb.size(); ++i) {
            // Clipped channels say nothing of the factor, the darkest ones too little.
            if (awake->rgb[i] > 16 && awake->rgb[i] < 255) {
                awake_sum += linear(awake->rgb[i]);
                locked_sum += linear(locked->rgb[i]);
            }
        }
        ratio = awake_sum > 0.0 ? locked_sum / awake_sum : 0.0;
        return true;
    });
    std::printf("locked / awake brightness: %.3f\n", ratio);
    EXPECT_NEAR(ratio, 0.64, 0.03);
}

TEST_F(ServiceModeTest, PressChangesThePictureNearItAndNotFarFromIt) {
    // A tenth of the speed still lets the tap's lightning reach the pointer within a second
    // and keeps it there for two more.
    write_file("settings.txt", "motion=0.1\n");
    const float px = 0.75f;
    const float py = 0.35f;
    const float short_side = float(std::min(window_width, window_height));
    const auto distance = [&](int x, int y) {
        const float dx = (x + 0.5f) - px * float(window_width);
        const float dy = (y + 0.5f) - py * float(window_height);
        return std::sqrt(dx * dx + dy * dy) / short_side;
    };
    // The lightning is bright: a step the slow drift of the scene's colours never makes between
    // two screenshots a second apart.
    constexpr int kBolt = 24;
    // Outside the ring's glow: the lightning from the ring strikes there.
    const Region near = [&](int x, int y) { return distance(x, y) < 0.12f; };
    const Region far = [&](int x, int y) { return distance(x, y) > 0.75f; };
    struct Changes {
        double near = 0.0;
        double far = 0.0;
    };
    Changes idle;
    Changes pressed;
    run([&] {
        const auto before = wait_for_shot(varied);
        if (!before) {
            return fail("PlasmaRing never showed");
        }
        std::this_thread::sleep_for(1s);
        const auto still = shot();
        send(MessageTarget::Main, msg::Pointer{px, py, 1.0f, 0});
        // The lightning takes a few frames to reach the pointer; a slow machine needs more.
        std::optional<Shot> down = wait_for_shot(
            [&](const Shot& s) { return changed_share(*still, s, kBolt, near) > 0.2; }, 3s);
        if (!down) {
            down = shot();
        }
        send(MessageTarget::Main, msg::Pointer{px, py, 1.0f, 2});
        save(*before, "plasma_ring_before_press");
        save(*still, "plasma_ring_still");
        save(*down, "plasma_ring_pressed");
        idle = {changed_share(*before, *still, kBolt, near),
                changed_share(*before, *still, 8, far)};
        pressed = {changed_share(*still, *down, kBolt, near), changed_share(*still, *down, 8, far)};
        return true;
    });
    std::printf("press: near %.3f (idle %.3f), far %.3f (idle %.3f)\n", pressed.near, idle.near,
                pressed.far, idle.far);
    EXPECT_GT(pressed.near, 0.05);
    EXPECT_GT(pressed.near, 3.0 * idle.near + 0.01);
    EXPECT_LE(pressed.far, idle.far + 0.01);
}

}  // namespace
}  // namespace drelvane
