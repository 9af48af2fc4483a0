// The engine's own threads with the SDL window and the gradient scene: the first frames reach
// the window, the animation moves them, and a hundred window resizes leave no render error, no
// validation message and no growing memory behind.

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "embedded/test_shaders.h"
#include "engine/engine.h"
#include "platform/event_loop.h"
#include "support/context_fixture.h"
#include "support/gradient_scene.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "support/validation_log_file.h"
#include "support/x11_screenshot.h"
#include "vulkan/pipeline_cache.h"
// Last: Xlib's macros must not reach the headers above.
#include "support/x11_test_window.h"

#include <X11/extensions/Xcomposite.h>

namespace core::engine {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using korvel_test::Shot;

std::optional<Shot> screenshot(Display* display, ::Window window) {
    return korvel_test::screenshot(display, window);
}

// The swapchain is sRGB, so the window holds encoded values.
float srgb_to_linear(std::uint8_t value) {
    const float c = static_cast<float>(value) / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float linear_to_srgb_byte(float c) {
    const float s = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return s * 255.0f;
}

// Distance on the unit circle: red wraps from 1 back to 0.
float wrapped(float d) {
    d -= std::floor(d);
    return d;
}

// Green follows the height exactly; red rises by a tenth across a tenth of the width
// (wrapping once somewhere).
::testing::AssertionResult shows_gradient(const Shot& shot) {
    for (float v : {0.1f, 0.3f, 0.5f, 0.7f, 0.9f}) {
        const float at_v = (std::floor(v * static_cast<float>(shot.height)) + 0.5f) /
                           static_cast<float>(shot.height);
        const float green = shot.channel(0.5f, v, 1);
        const float red_step = wrapped(srgb_to_linear(shot.channel(0.6f, v, 0)) -
                                       srgb_to_linear(shot.channel(0.5f, v, 0)));
        if (std::fabs(green - linear_to_srgb_byte(at_v)) > 3.0f ||
            std::fabs(red_step - 0.1f) > 0.03f) {
            return ::testing::AssertionFailure()
                   << "no gradient in the " << shot.width << "x" << shot.height
                   << " screenshot at v " << v << ": green " << green << " (want "
                   << linear_to_srgb_byte(at_v) << "), red step " << red_step << " (want 0.1)";
        }
    }
    return ::testing::AssertionSuccess();
}

// The later shot has red moved on everywhere while green stayed where it was.
::testing::AssertionResult moved_on(const Shot& before, const Shot& after) {
    for (float u : {0.05f, 0.25f, 0.45f, 0.65f, 0.85f}) {
        const float moved = wrapped(srgb_to_linear(after.channel(u, 0.5f, 0)) -
                                    srgb_to_linear(before.channel(u, 0.5f, 0)));
        const int green_change = after.channel(u, 0.5f, 1) - before.channel(u, 0.5f, 1);
        if (moved < 0.02f || moved > 0.98f || std::abs(green_change) > 1) {
            return ::testing::AssertionFailure()
                   << "at u " << u << " red moved by " << moved << " and green by " << green_change;
        }
    }
    return ::testing::AssertionSuccess();
}

// Freed heap goes back to the system first, so the figure follows what is still in use rather
// than what the allocator's arenas happen to keep.
long resident_kib() {
    malloc_trim(0);
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

std::size_t count_starting(const std::vector<std::string>& lines, const std::string& prefix) {
    std::size_t n = 0;
    for (const std::string& line : lines) {
        n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return n;
}

// What the driving thread saw while the engine ran.
struct Observed {
    std::string gave_up;  // empty when every step ran
    std::optional<Shot> first;
    std::optional<Shot> second;  // about a second after `first`
    std::optional<Shot> resized;
    long resident_warm_kib = 0;
    long resident_end_kib = 0;
    double seconds_with_context = 0.0;
};

class FirstFrames : public korvel_test::ScratchDirTest {
  protected:
    FirstFrames() : ScratchDirTest("korvel_first_frames_") {}
};

constexpr int kResizes = 100;
constexpr int kWarmResizes = 20;
constexpr int kFinalWidth = 800;
constexpr int kFinalHeight = 600;

// Twenty sizes, the largest first, walked five times round; each differs from the one
// before, the last is the final size, and all stay on the 1280 x 1024 test screen.
std::pair<int, int> resize_step(int i) {
    const int k = i % kWarmResizes;
    if (k == 0) {
        return {1280, 960};
    }
    if (k == kWarmResizes - 1) {
        return {kFinalWidth, kFinalHeight};
    }
    return {320 + (k * 173) % 900, 240 + (k * 131) % 700};
}
static_assert(kResizes % kWarmResizes == 0, "the last resize is the final size");

TEST_F(FirstFrames, GradientMovesAndSurvivesAHundredResizes) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    }
    const auto icd = korvel_test::lavapipe_icd();
    ASSERT_TRUE(icd.has_value()) << "no lavapipe driver";
    korvel_test::ScopedEnv icd_env("VK_ICD_FILENAMES", *icd);
    korvel_test::ValidationLogFile validation(dir_);
    const fs::path cache_file = dir_ / vulkan::kAppPipelineCacheFile;
    // Process-wide and never unset again; ctest gives every test a process of its own.
    vulkan::configure_pipeline_cache(cache_file, true);
    // One byte short of a header: no cache, and the first save replaces it.
    std::ofstream(cache_file, std::ios::binary) << std::string(31, '\x20');

    korvel_test::TargetLogCapture log(
        {"core::engine", "core::engine::update_thread", "core::engine::render_thread",
         "core::engine::render_message_handler", "core::vulkan::vulkan_context",
         "core::vulkan::pipeline_cache", "core::util"});

    auto loop = platform::create_event_loop();
    ASSERT_TRUE(loop.ok()) << loop.error().description();
    Engine engine = Engine::with_event_loop(std::move(loop).value(), std::nullopt, WindowConfig{});
    const auto hub = engine.hub;
    const auto scenes = engine.scenes;
    const korvel_test::GradientShaders shaders{embedded::test_shaders::gradient_vert.bytes(),
                                               embedded::test_shaders::gradient_frag.bytes()};
    const std::uint64_t scene_id = korvel_test::add_gradient_scene(
        *scenes->write(), shaders, static_cast<float>(WindowConfig{}.width),
        static_cast<float>(WindowConfig{}.height));

    std::promise<::Window> window_id;
    bool activated = false;
    std::atomic<std::uint64_t> frames{0};
    MessageHandler handler = [&](EngineMessage message, Engine& running) {
        if (const auto* init = message.get_if<msg::Init>()) {
            if (init->window_source && !activated) {
                activated = true;
                running.handle_message(msg::ActiveScenes{{scene_id}});
                window_id.set_value(static_cast<::Window>(init->window_source->window_handle()));
            }
        } else if (message.is<msg::Tick>()) {
            // As an application's per-step code would: the time goes into the quad's block.
            if (auto registry = scenes->read()) {
                if (const SharedScene scene = registry->find(scene_id)) {
                    if (auto locked = scene->write()) {
                        korvel_test::advance_gradient(*locked);
                    }
                }
            }
        } else if (message.is<msg::FramePresented>()) {
            frames.fetch_add(1);
        }
    };

    Observed seen;
    std::thread driver([&, id = window_id.get_future()]() mutable {
        korvel_test::XTestDisplay x;
        Display* display = XOpenDisplay(nullptr);
        const auto give_up = [&](std::string why) {
            seen.gave_up = std::move(why);
            hub->send(MessageTarget::All, msg::Shutdown{});
        };
        // Waits until `done` holds or the limit passes; no test step depends on how fast.
        const auto wait_until = [](auto done, std::chrono::seconds limit) {
            const auto deadline = Clock::now() + limit;
            while (!done()) {
                if (Clock::now() > deadline) {
                    return false;
                }
                std::this_thread::sleep_for(10ms);
            }
            return true;
        };
        const auto frames_after = [&](std::uint64_t more) {
            const std::uint64_t target = frames.load() + more;
            return [&frames, target] { return frames.load() >= target; };
        };

        if (!x || display == nullptr || id.wait_for(20s) != std::future_status::ready) {
            give_up("no display or no window");
            if (display != nullptr) {
                XCloseDisplay(display);
            }
            return;
        }
        const ::Window window = id.get();
        if (!x.wait_for(
                [&](const korvel_test::XWindowInfo& w) { return w.id == window && w.viewable; })) {
            give_up("the window never became viewable");
            XCloseDisplay(display);
            return;
        }
        // Display tests share one screen: a window another test maps on top would otherwise
        // be what a screenshot shows. A redirected window keeps its own contents.
        XCompositeRedirectWindow(display, window, CompositeRedirectAutomatic);
        XSync(display, False);
        if (!log.wait_for("Vulkan Context created successfully on Render state.")) {
            give_up("no context");
            XCloseDisplay(display);
            return;
        }
        const auto context_at = Clock::now();
        if (!wait_until(frames_after(30), 60s)) {
            give_up("fewer than 30 frames presented");
            XCloseDisplay(display);
            return;
        }
        seen.first = screenshot(display, window);
        std::this_thread::sleep_for(1s);
        wait_until(frames_after(3), 20s);
        seen.second = screenshot(display, window);
        // A few frame-rate reports before the window starts moving.
        wait_until([&] { return count_starting(log.lines(), "FPS: ") >= 3; }, 30s);

        for (int i = 0; i < kResizes; ++i) {
            const auto [w, h] = resize_step(i);
            const std::string command = "xdotool windowsize " + std::to_string(window) + " " +
                                        std::to_string(w) + " " + std::to_string(h);
            if (std::system(command.c_str()) != 0) {
                give_up("xdotool failed: " + command);
                XCloseDisplay(display);
                return;
            }
            std::this_thread::sleep_for(20ms);
            if (i + 1 == kWarmResizes) {
                // Every size has been through once, the largest among them.
                wait_until(frames_after(5), 20s);
                seen.resident_warm_kib = resident_kib();
            }
        }
        wait_until(
            [&] {
                const auto info = x.info(window);
                return info && info->width == kFinalWidth && info->height == kFinalHeight;
            },
            10s);
        std::this_thread::sleep_for(500ms);
        wait_until(frames_after(20), 30s);
        seen.resized = screenshot(display, window);
        seen.resident_end_kib = resident_kib();
        seen.seconds_with_context =
            std::chrono::duration<double>(Clock::now() - context_at).count();
        XCloseDisplay(display);
        x.request_close(window);
    });

    const auto result = std::move(engine).run(std::move(handler));
    driver.join();
    ASSERT_TRUE(result.ok()) << result.error().description();
    const std::vector<std::string> lines = log.lines();
    ASSERT_TRUE(seen.gave_up.empty()) << seen.gave_up << "\n" << testing::PrintToString(lines);

    ASSERT_TRUE(seen.first && seen.second && seen.resized) << "a screenshot failed";
    EXPECT_TRUE(shows_gradient(*seen.first));
    EXPECT_TRUE(shows_gradient(*seen.resized));
    EXPECT_EQ(seen.resized->width, kFinalWidth);
    EXPECT_EQ(seen.resized->height, kFinalHeight);

    EXPECT_TRUE(moved_on(*seen.first, *seen.second));
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Vulkan Context created successfully on Render state."),
              1);
    // The report comes once per whole second of the render loop; the bounds only catch a
    // report that stopped or runs every frame.
    const double seconds = seen.seconds_with_context;
    const auto reports = static_cast<double>(count_starting(lines, "FPS: "));
    EXPECT_GE(reports, seconds / 2.0 - 1.0) << seconds << " s";
    EXPECT_LE(reports, seconds + 2.0) << seconds << " s";
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("Render error:"), std::string::npos) << line;
    }
    EXPECT_EQ(validation.text(), "");

    // The warm figure is taken once the twenty sizes have all been through, so the largest
    // swapchain with its depth and colour targets (1280 x 960: about 5 MB an image) has been
    // paid for once. The four later rounds repeat the same sizes and should cost nothing more
    // (about 12 MB of driver and layer state settle in the second round, then nothing grows);
    // 32 MiB allows that, while one image leaked per rebuild (1.8 MB on average over these
    // sizes) would add some 140 MB over the eighty rebuilds.
    std::printf(
        "first frames: %.1f s with a context, %zu FPS reports, VmRSS %ld kB after %d "
        "resizes and %ld kB after %d\n",
        seconds, count_starting(lines, "FPS: "), seen.resident_warm_kib, kWarmResizes,
        seen.resident_end_kib, kResizes);
    ASSERT_GT(seen.resident_warm_kib, 0);
    EXPECT_LE(seen.resident_end_kib - seen.resident_warm_kib, 32 * 1024)
        << "VmRSS " << seen.resident_warm_kib << " kB after " << kWarmResizes << " resizes, "
        << seen.resident_end_kib << " kB after " << kResizes;

    // The gradient pipeline made the cache dirty; it replaced the short file whole, with a
    // Vulkan header.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Pipeline cache: 0 bytes loaded"), 1);
    ASSERT_TRUE(fs::exists(cache_file));
    const std::string cache = read(cache_file);
    ASSERT_GE(cache.size(), 32u);
    EXPECT_EQ(static_cast<unsigned char>(cache[0]), 32u);  // header length, little-endian
    EXPECT_EQ(static_cast<unsigned char>(cache[4]), 1u);   // header version one
    EXPECT_FALSE(fs::exists(dir_ / "pipeline_cache_app.partial"));
}

}  // namespace
}  // namespace core::engine
