// A UI scene in the real engine and window: a header strip above a scrollable column of panel
// buttons with a scrollbar. The X server's own pointer (xdotool) clicks, scrolls and drags out
// of the window; touch phases go in as window events (Xvfb has no touch screen). What the
// application hears (UiClick, UiDrag) and what the window shows are checked. Each test runs on
// an X server of its own, so that the windows of display tests running beside it stay out of
// the way of its pointer.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/panel.h"
#include "base/ui_manager.h"
#include "engine/engine.h"
#include "platform/event_loop.h"
#include "platform/window_event.h"
#include "support/context_fixture.h"
#include "support/log_capture.h"
#include "support/private_x_server.h"
#include "support/scratch_dir.h"
#include "support/validation_log_file.h"
#include "vulkan/offscreen_image_file.h"
// Last: Xlib's macros must not reach the headers above.
#include "support/x11_screenshot.h"
#include "support/x11_test_window.h"

#include <X11/extensions/Xcomposite.h>

namespace core::base {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace layout;
using XShot = korvel_test::Shot;

std::array<int, 3> rgb_at(const XShot& shot, int x, int y) {
    return {shot.at(x, y, 0), shot.at(x, y, 1), shot.at(x, y, 2)};
}

constexpr int kItems = 12;

// What the application heard, in order.
struct Heard {
    struct Drag {
        std::uint64_t node = 0;
        bool release = false;  // caused by a button release or a lifted finger
    };
    std::mutex mutex;
    std::vector<std::uint64_t> clicks;
    std::vector<Drag> drags;
};

struct Page {
    std::uint64_t scene_id = 0;
    std::uint64_t header = 0;
    std::uint64_t list = 0;
    std::vector<std::uint64_t> items;
};

Page add_page(engine::SceneRegistry& registry) {
    Page page;
    page.scene_id = registry.take_next_id();
    engine::Scene scene(page.scene_id, engine::CameraOrthographic(0, 0, 1280, 720, -1, 1, 0, true));
    UiManager& ui = ui_manager(scene);
    const auto panel = [&](Rgba idle, Rgba pressed) {
        Panel p(scene);
        p.set_color_at_once(kNodeIdle, idle);
        p.set_color_at_once(kNodePressed, pressed);
        p.set_corner_radius(12);
        return p;
    };
    const Rgba white{0.95f, 0.95f, 0.95f, 1.0f};
    const auto root = ui.spawn_widget(panel({0.05f, 0.05f, 0.08f, 1}, {0.05f, 0.05f, 0.08f, 1}),
                                      std::nullopt, Fill{});
    page.list = ui.spawn_node(root, Dock{true, true, 100, 1});
    ui.nodes.at(page.list).scrollable = true;
    for (int i = 0; i < kItems; ++i) {
        const Rgba idle = i % 2 == 0 ? Rgba{0.85f, 0.4f, 0.2f, 1} : Rgba{0.2f, 0.7f, 0.4f, 1};
        page.items.push_back(
            ui.spawn_widget(panel(idle, white), page.list, Grid{120, 10, std::uint64_t(i), 1}));
    }
    const auto track = ui.spawn_widget(panel(white, white), page.list, Fill{});
    const auto thumb = ui.spawn_widget(panel(white, white), page.list, Fill{});
    ui.attach_scrollbar(page.list, track, thumb);
    // Panels draw their whole rectangle: the strip comes last, over the column scrolled
    // under it.
    Panel strip = panel({0.2f, 0.3f, 0.8f, 1}, white);
    strip.set_corner_radius(0);
    page.header = ui.spawn_widget(std::move(strip), root, Dock{true, true, 100, 0});
    registry.insert(std::move(scene));
    return page;
}

class UiInputDisplayTest : public korvel_test::ScratchDirTest {
  protected:
    UiInputDisplayTest() : ScratchDirTest("korvel_ui_input_") {}

    // Runs the engine with the page active until `drive` returns; the driver gets the window.
    void run(const std::function<void(::Window)>& drive) {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X display (xvfb-run)";
        }
        // The pointer is the X server's: no other test's window may lie over this one.
        korvel_test::PrivateXServer x_server;
        ASSERT_FALSE(x_server.display().empty()) << "Xvfb did not start";
        const auto icd = korvel_test::lavapipe_icd();
        ASSERT_TRUE(icd.has_value()) << "no lavapipe driver";
        korvel_test::ScopedEnv icd_env("VK_ICD_FILENAMES", *icd);
        korvel_test::ValidationLogFile validation(dir_);
        korvel_test::TargetLogCapture log({"core::engine::render_thread"});

        auto loop = platform::create_event_loop();
        ASSERT_TRUE(loop.ok()) << loop.error().description();
        engine::Engine engine = engine::Engine::with_event_loop(
            std::move(loop).value(), std::nullopt, engine::WindowConfig{});
        hub_ = engine.hub;
        scenes_ = engine.scenes;
        page_ = add_page(*scenes_->write());

        std::promise<::Window> window_id;
        bool activated = false;
        engine::MessageHandler handler = [&](engine::EngineMessage message,
                                             engine::Engine& running) {
            if (const auto* init = message.get_if<engine::msg::Init>()) {
                if (init->window_source && !activated) {
                    activated = true;
                    running.handle_message(engine::msg::ActiveScenes{{page_.scene_id}});
                    window_id.set_value(
                        static_cast<::Window>(init->window_source->window_handle()));
                }
            } else if (const auto* click = message.get_if<engine::msg::UiClick>()) {
                std::lock_guard lock(heard_.mutex);
                heard_.clicks.push_back(click->node_id);
            } else if (const auto* drag = message.get_if<engine::msg::UiDrag>()) {
                bool release = false;
                if (const auto* window = drag->event->get_if<engine::msg::WindowEvent>()) {
                    const auto* button = window->event->get<platform::WindowEvent::MouseInput>();
                    const auto* touch = window->event->get<platform::WindowEvent::Touch>();
                    release = (button && !button->pressed) ||
                              (touch && touch->phase == platform::TouchPhase::Ended);
                }
                std::lock_guard lock(heard_.mutex);
                heard_.drags.push_back({drag->node_id, release});
            } else if (message.is<engine::msg::FramePresented>()) {
                frames_.fetch_add(1);
            }
        };

        std::thread driver([&, id = window_id.get_future()]() mutable {
            korvel_test::XTestDisplay x;
            display_ = XOpenDisplay(nullptr);
            const bool ready =
                x && display_ != nullptr && id.wait_for(20s) == std::future_status::ready;
            const ::Window window = ready ? id.get() : 0;
            const bool shown = ready && x.wait_for([&](const korvel_test::XWindowInfo& w) {
                return w.id == window && w.viewable;
            });
            if (shown && log.wait_for("Vulkan Context created successfully") && wait_frames(20)) {
                // A redirected window keeps its own contents.
                XCompositeRedirectWindow(display_, window, CompositeRedirectAutomatic);
                XSync(display_, False);
                drive(window);
            } else {
                ADD_FAILURE() << "no window, context or frames";
            }
            if (display_ != nullptr) {
                XCloseDisplay(display_);
                display_ = nullptr;
            }
            // Closed the way a user closes it. A Shutdown sent to the main thread alone can be
            // slept through by SDL_WaitEvent once no frames wake the loop any more.
            if (shown) {
                x.request_close(window);
            } else {
                hub_->send(engine::MessageTarget::All, engine::msg::Shutdown{});
            }
        });
        const auto result = std::move(engine).run(std::move(handler));
        driver.join();
        ASSERT_TRUE(result.ok()) << result.error().description();
        EXPECT_EQ(validation.text(), "");
    }

    bool wait_frames(std::uint64_t more) {
        const std::uint64_t target = frames_.load() + more;
        return wait_until([&] { return frames_.load() >= target; }, 30s);
    }

    static bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // Reads the page's UI under its scene's lock.
    template <class F>
    auto with_ui(F&& f) {
        const auto scene = scenes_->read()->find(page_.scene_id);
        const auto locked = scene->read();
        return f(*find_ui_manager(*locked));
    }

    static void xdotool(const std::string& arguments) {
        const std::string command = "xdotool " + arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // What the window shows, also written as a PNG under the build tree.
    XShot shot(::Window window, const std::string& name) {
        wait_frames(4);
        auto taken = korvel_test::screenshot(display_, window);
        EXPECT_TRUE(taken.has_value());
        if (!taken) {
            return {};
        }
        std::vector<std::uint8_t> rgba;
        rgba.reserve(taken->rgb.size() / 3 * 4);
        for (std::size_t i = 0; i < taken->rgb.size(); i += 3) {
            rgba.insert(rgba.end(), {taken->rgb[i], taken->rgb[i + 1], taken->rgb[i + 2], 255});
        }
        const auto dir = std::filesystem::path(KORVEL_BINARY_DIR) / "ui_input";
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(vulkan::write_image_file(dir / (name + ".png"), rgba,
                                             std::uint32_t(taken->width),
                                             std::uint32_t(taken->height), 4)
                        .ok());
        return *taken;
    }

    void inject_touch(platform::TouchPhase phase, double x, double y) {
        const platform::WindowEvent event{platform::WindowEvent::Touch{3, phase, x, y}};
        // Straight to the update thread, where the UI runs: the main thread would only pass
        // it on, and may sleep through a message that no window event comes with.
        hub_->send(engine::MessageTarget::Update,
                   engine::msg::WindowEvent{std::make_shared<const platform::WindowEvent>(event)});
    }

    // Touch moves from (640, y) of `dy` each, about one frame apart.
    void swipe(double y, double dy, int moves) {
        inject_touch(platform::TouchPhase::Started, 640, y);
        for (int i = 1; i <= moves; ++i) {
            std::this_thread::sleep_for(16ms);
            inject_touch(platform::TouchPhase::Moved, 640, y + dy * i);
        }
    }

    float list_offset() {
        return with_ui(
            [&](const UiManager& ui) { return ui.nodes.at(page_.list).scroll_offset.y; });
    }

    std::size_t click_count() {
        std::lock_guard lock(heard_.mutex);
        return heard_.clicks.size();
    }

    std::shared_ptr<const engine::MessageHub> hub_;
    engine::SharedSceneRegistry scenes_;
    Page page_;
    Heard heard_;
    std::atomic<std::uint64_t> frames_{0};
    Display* display_ = nullptr;
};

// Share of pixels in rows [top, bottom) and columns [left, right) that differ by more than a
// few steps.
double changed_share(const XShot& a, const XShot& b, int top, int bottom, int left = 0,
                     int right = 1280) {
    std::size_t changed = 0;
    std::size_t all = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const auto p = rgb_at(a, x, y);
            const auto q = rgb_at(b, x, y);
            ++all;
            changed += (std::abs(p[0] - q[0]) > 4 || std::abs(p[1] - q[1]) > 4 ||
                        std::abs(p[2] - q[2]) > 4)
                           ? 1
                           : 0;
        }
    }
    return all == 0 ? 0.0 : double(changed) / double(all);
}

TEST_F(UiInputDisplayTest, MouseClicksScrollsAndEndsADragOutsideTheWindow) {
    run([&](::Window window) {
        const std::string w = std::to_string(window);
        // One click on the second button (240..360 in the window) is one UiClick for it.
        xdotool("mousemove --window " + w + " 640 300 click 1");
        EXPECT_TRUE(wait_until([&] { return click_count() >= 1; }, 10s));
        wait_frames(10);
        {
            std::lock_guard lock(heard_.mutex);
            EXPECT_EQ(heard_.clicks, std::vector<std::uint64_t>{page_.items[1]});
        }

        // Pressed on the third button, dragged out of the window and released there.
        xdotool("mousemove --window " + w + " 640 430 mousedown 1");
        EXPECT_TRUE(wait_until(
            [&] {
                return with_ui([&](const UiManager& ui) {
                    return ui.nodes.at(page_.items[2]).state == kNodePressed;
                });
            },
            10s));
        xdotool("mousemove --window " + w + " 640 1000 mouseup 1");
        EXPECT_TRUE(wait_until(
            [&] {
                return with_ui([&](const UiManager& ui) {
                    return ui.nodes.at(page_.items[2]).state != kNodePressed;
                });
            },
            10s))
            << "the press outlived its release";
        // The application hears the release, also from outside the window.
        EXPECT_TRUE(wait_until(
            [&] {
                std::lock_guard lock(heard_.mutex);
                return !heard_.drags.empty() && heard_.drags.back().node == page_.items[2] &&
                       heard_.drags.back().release;
            },
            10s));
        EXPECT_EQ(click_count(), 2u);  // the press itself clicked

        // Three wheel notches down over the column move it; the header strip stays.
        xdotool("mousemove --window " + w + " 640 400");
        const XShot before = shot(window, "before_wheel");
        xdotool("click --repeat 3 --delay 30 5");
        EXPECT_TRUE(wait_until([&] { return list_offset() == -240.0f; }, 10s)) << list_offset();
        const XShot after = shot(window, "after_wheel");
        ASSERT_EQ(before.width, 1280);
        ASSERT_EQ(after.height, 720);
        EXPECT_GT(changed_share(before, after, 110, 720), 0.2);
        // The strip's smoothed edges let through a little of what lies under them.
        EXPECT_EQ(changed_share(before, after, 2, 98, 2, 1278), 0.0);
        // The scrollbar's thumb shows right of the buttons, a quarter of the way down.
        const auto brightness = [](std::array<int, 3> p) { return p[0] + p[1] + p[2]; };
        EXPECT_GT(brightness(rgb_at(after, 1275, 300)),
                  brightness(rgb_at(before, 1275, 300)) + 150);
    });
}

TEST_F(UiInputDisplayTest, TouchTapsDragsFlingsAndSpringsBack) {
    run([&](::Window window) {
        (void)window;
        // A tap clicks once, when the finger lifts.
        inject_touch(platform::TouchPhase::Started, 640, 300);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(click_count(), 0u);
        inject_touch(platform::TouchPhase::Ended, 640, 300);
        EXPECT_TRUE(wait_until([&] { return click_count() == 1; }, 10s));

        // Pulled down at the top: the column stretches and springs back once let go.
        swipe(300, 20, 5);
        EXPECT_TRUE(wait_until(
            [&] {
                return with_ui([&](const UiManager& ui) {
                    const auto s = ui.scroll_states.find(page_.list);
                    return s != ui.scroll_states.end() && s->second.overscroll > 50;
                });
            },
            10s));
        EXPECT_EQ(list_offset(), 0.0f);
        inject_touch(platform::TouchPhase::Ended, 640, 400);
        EXPECT_TRUE(wait_until(
            [&] { return with_ui([](const UiManager& ui) { return !ui.is_scrolling(); }); }, 10s));
        EXPECT_EQ(list_offset(), 0.0f);

        // A quick swipe up flings on after the finger lifts.
        swipe(650, -30, 10);
        inject_touch(platform::TouchPhase::Ended, 640, 350);
        EXPECT_TRUE(wait_until([&] { return list_offset() < -300.0f - 30.0f; }, 10s))
            << list_offset();
        EXPECT_TRUE(wait_until(
            [&] { return with_ui([](const UiManager& ui) { return !ui.is_scrolling(); }); }, 20s));

        // A finger that rests before lifting leaves the column where it is.
        const float start = list_offset();
        swipe(300, 20, 5);
        std::this_thread::sleep_for(200ms);
        const float held = list_offset();
        EXPECT_GT(held, start);
        inject_touch(platform::TouchPhase::Ended, 640, 400);
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(list_offset(), held);

        // None of the drags was a tap.
        EXPECT_EQ(click_count(), 1u);
    });
}

}  // namespace
}  // namespace core::base
