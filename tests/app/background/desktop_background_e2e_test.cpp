// The desktop background as a user runs it: the built drelvane with --background on an X
// server of the test's own with the fake desktop's icon window, its children drawing with
// Vulkan, then stop, a kill from outside, an interrupt, and a child fed on its standard input.
// Screenshots of the root window are saved under the build tree as PNG.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/run_program.h"
#include "support/drelvane_process.h"
#include "support/drelvane_run.h"
#include "support/private_x_server.h"
#include "support/process_children.h"
#include "support/x11_screenshot.h"
// Last: Xlib's macros must not reach the headers above.
#include "support/eventually.h"
#include "support/fake_desktop.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using korvel_test::children_of;
using korvel_test::Shot;

const fs::path kExe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";

bool eventually(const std::function<bool()>& done, Clock::duration limit = 30s) {
    return korvel_test::eventually(done, limit);
}

// The share of pixels of `a` and `b` differing by more than `steps` in some channel within
// the box of half-size `r` (in units of the shorter side) around (u, v).
double changed_near(const Shot& a, const Shot& b, float u, float v, float r, int steps) {
    const int side = std::min(a.width, a.height);
    const int cx = static_cast<int>(u * a.width);
    const int cy = static_cast<int>(v * a.height);
    const int half = static_cast<int>(r * side);
    std::size_t changed = 0;
    std::size_t count = 0;
    for (int y = std::max(0, cy - half); y < std::min(a.height, cy + half); ++y) {
        for (int x = std::max(0, cx - half); x < std::min(a.width, cx + half); ++x) {
            int d = 0;
            for (int c = 0; c < 3; ++c) {
                d = std::max(d, std::abs(int{a.at(x, y, c)} - int{b.at(x, y, c)}));
            }
            changed += d > steps ? 1 : 0;
            ++count;
        }
    }
    return count == 0 ? 0.0 : double(changed) / double(count);
}

// The sum of the counts after `key` ("FPS: 3", "UPS: 64") in the lines of `text`, leaving out
// the first such line: each counts about a second, and the first one's began before `text`.
int counted_after_first(const std::string& text, const std::string& key) {
    int sum = 0;
    bool first = true;
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        if (!std::exchange(first, false)) {
            sum += std::atoi(text.c_str() + at + key.size());
        }
    }
    return sum;
}

double mean_brightness(const Shot& s) {
    double sum = 0.0;
    for (std::uint8_t v : s.rgb) {
        sum += v;
    }
    return s.rgb.empty() ? 0.0 : sum / double(s.rgb.size());
}

class DesktopBackgroundE2e : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("drelvane_desktop_e2e_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(data());
        // Slow motion: a press or a lock changes more between two screenshots than the scene.
        korvel_test::write_all(data() / "settings.txt", "motion=0.1\n");
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path data() const { return dir_ / "data"; }
    std::vector<std::string> env() const {
        return {"XDG_CONFIG_HOME=" + (dir_ / "config").string(), "KORVEL_HEADLESS=1",
                "DISPLAY=" + server_.display()};
    }
    std::string log(const std::string& name) const { return korvel_test::read_all(data() / name); }
    bool log_has(const std::string& name, const std::string& text) const {
        return log(name).find(text) != std::string::npos;
    }
    std::optional<Shot> root_shot() const {
        return korvel_test::screenshot(x_.display(), DefaultRootWindow(x_.display()));
    }
    void save(const Shot& shot, const std::string& name) const {
        const fs::path out = fs::path(KORVEL_BINARY_DIR) / "desktop_background";
        fs::create_directories(out);
        EXPECT_TRUE(shot.save_png(out / (name + ".png")));
    }
    std::optional<korvel_test::XWindowInfo> host_window(pid_t pid) const {
        return x_.wait_for([&](const korvel_test::XWindowInfo& w) {
            return w.viewable && w.title == "Korvel Drelvane" &&
                   w.pid == static_cast<std::uint32_t>(pid);
        });
    }
    // The first frames are on the screen once the child's log counts frames.
    bool drawing(const std::string& log_name) const {
        return eventually([&] { return log_has(log_name, "FPS: "); }, 60s);
    }
    // Waits, by the child's counts, until it stepped its scenes `steps` times and then drew
    // `frames` frames, all of them begun after the call: what was sent before is on the screen
    // however slowly the child draws.
    bool progressed(const std::string& log_name, int steps, int frames) const {
        const auto counted_since = [&](std::size_t mark, const std::string& key) {
            const std::string text = log(log_name);
            return text.size() < mark ? 0 : counted_after_first(text.substr(mark), key);
        };
        const std::size_t stepping = log(log_name).size();
        if (!eventually([&] { return counted_since(stepping, "UPS: ") >= steps; }, 60s)) {
            return false;
        }
        const std::size_t drawing = log(log_name).size();
        return eventually([&] { return counted_since(drawing, "FPS: ") >= frames; }, 60s);
    }
    // An effect on the scene has played out and is on the screen: a tap's strike grows for
    // 0.15 s of scene time, 96 steps of 1/64 s at the slow motion's tenth.
    bool effect_shown(const std::string& log_name) const { return progressed(log_name, 96, 3); }
    // What was sent before is drawn.
    bool frames_shown(const std::string& log_name) const { return progressed(log_name, 0, 3); }

    korvel_test::PrivateXServer server_;
    korvel_test::XTestDisplay x_;
    fs::path dir_;
};

TEST_F(DesktopBackgroundE2e, TheSupervisorsChildDrawsBelowTheIconsIsRestartedAndStopEndsAll) {
    korvel_test::FakeDesktop desktop;
    korvel_test::Drelvane supervisor(kExe, data(), dir_ / "supervisor.out", {"--background"},
                                     env());
    ASSERT_TRUE(supervisor.started());
    ASSERT_TRUE(eventually([&] {
        return korvel_test::read_all(data() / "background.pid") == std::to_string(supervisor.pid());
    }));
    ASSERT_TRUE(eventually([&] { return children_of(supervisor.pid()).size() == 1; }));
    const pid_t child = children_of(supervisor.pid()).front();
    // Xvfb's one monitor is called "screen".
    ASSERT_TRUE(drawing("background_screen.txt")) << log("background_screen.txt");
    const auto window = host_window(child);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->width, 1920);
    EXPECT_EQ(window->height, 1080);
    ASSERT_TRUE(frames_shown("background_screen.txt"));
    const auto shot = root_shot();
    ASSERT_TRUE(shot);
    save(*shot, "root_with_icons");
    // An icon of the fake desktop on top, the scene everywhere else: many colours, not black.
    EXPECT_EQ(shot->at(40, 40, 0), 255);
    std::set<std::uint32_t> colours;
    for (int y = 300; y < 1080; y += 7) {
        for (int x = 200; x < 1920; x += 7) {
            colours.insert(std::uint32_t(shot->at(x, y, 0)) << 16 |
                           std::uint32_t(shot->at(x, y, 1)) << 8 | shot->at(x, y, 2));
        }
    }
    EXPECT_GT(colours.size(), 100u);

    // A second supervisor finds the first and leaves its log and file alone.
    const std::string log_before = log("background_supervisor.txt");
    {
        korvel_test::Drelvane second(kExe, data(), dir_ / "second.out", {"--background"}, env());
        EXPECT_EQ(second.wait_exit(30s), 0);
    }
    EXPECT_EQ(korvel_test::read_all(dir_ / "second.out"), "Desktop background already running\n");
    EXPECT_EQ(log("background_supervisor.txt").rfind(log_before, 0), 0u);

    // A change of config.txt switches the scene within two seconds.
    korvel_test::write_all(data() / "config.txt", "tiles");
    EXPECT_TRUE(eventually(
        [&] {
            return log_has("background_screen.txt", "Config change detected! Switching to Tiles");
        },
        3s));

    // A child killed from outside is restarted.
    ASSERT_EQ(kill(child, SIGKILL), 0);
    EXPECT_TRUE(eventually([&] {
        return log_has("background_supervisor.txt",
                       "Background on Some(\"screen\") exited (signal: 9), restarting");
    }));
    ASSERT_TRUE(eventually([&] {
        const auto now = children_of(supervisor.pid());
        return now.size() == 1 && now.front() != child;
    }));
    const pid_t restarted = children_of(supervisor.pid()).front();
    ASSERT_TRUE(host_window(restarted));
    // The killed child's log is kept beside the new one.
    EXPECT_TRUE(log_has("background_screen.old.txt", "FPS: ")) << log("background_screen.old.txt");

    // stop ends the supervisor and its child, which shuts down in order, and removes the file.
    {
        korvel_test::Drelvane stop(kExe, data(), dir_ / "stop.out", {"--background", "stop"},
                                   env());
        EXPECT_EQ(stop.wait_exit(30s), 0);
    }
    EXPECT_EQ(korvel_test::read_all(dir_ / "stop.out"), "");
    EXPECT_EQ(supervisor.wait_exit(10s), 0);
    EXPECT_FALSE(fs::exists(data() / "background.pid"));
    EXPECT_FALSE(core::platform::process_alive(static_cast<std::uint32_t>(restarted)));
    EXPECT_TRUE(log_has("background_supervisor.txt", "Desktop background stopped"));
    EXPECT_TRUE(log_has("background_screen.txt", "Execution ended."));
    EXPECT_FALSE(fs::exists(dir_ / "config" / "autostart" / "KorvelDrelvane.desktop"));
}

// Started with its output in a pipe whose reader then goes away (`drelvane --background >
// fifo` whose reader ended, a launcher that quit): the host draws on and logs to its file, and
// the supervisor neither restarts it nor gives up. Nor does the host hold the supervisor's log.
TEST_F(DesktopBackgroundE2e, ABackgroundWhoseOutputLostItsReaderRunsOn) {
    const fs::path fifo = dir_ / "output.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Close-on-exec: a reader the program inherited would keep the pipe whole.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    korvel_test::Drelvane supervisor(kExe, data(), fifo, {"--background"}, env());
    ASSERT_TRUE(supervisor.started());
    ASSERT_TRUE(eventually([&] {
        return korvel_test::read_all(data() / "background.pid") == std::to_string(supervisor.pid());
    }));
    close(reader);
    ASSERT_TRUE(eventually([&] { return children_of(supervisor.pid()).size() == 1; }));
    const pid_t child = children_of(supervisor.pid()).front();
    // Each of these lines went to the broken pipe as well.
    ASSERT_TRUE(drawing("background_screen.txt")) << log("background_supervisor.txt");
    ASSERT_TRUE(frames_shown("background_screen.txt")) << log("background_supervisor.txt");
    EXPECT_EQ(children_of(supervisor.pid()), std::vector<pid_t>{child});
    EXPECT_FALSE(log_has("background_supervisor.txt", "exited"))
        << log("background_supervisor.txt");

    const fs::path supervisor_log = fs::canonical(data() / "background_supervisor.txt");
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(child) + "/fd")) {
        std::error_code ec;
        EXPECT_NE(fs::read_symlink(fd.path(), ec), supervisor_log) << fd.path();
    }

    {
        korvel_test::Drelvane stop(kExe, data(), dir_ / "stop.out", {"--background", "stop"},
                                   env());
        EXPECT_EQ(stop.wait_exit(30s), 0);
    }
    EXPECT_EQ(supervisor.wait_exit(10s), 0) << supervisor.how_it_ended();
    EXPECT_TRUE(log_has("background_screen.txt", "Execution ended."));
}

TEST_F(DesktopBackgroundE2e, AnInterruptStopsTheSupervisorAndItsChild) {
    korvel_test::Drelvane supervisor(kExe, data(), dir_ / "supervisor.out", {"--background"},
                                     env());
    ASSERT_TRUE(eventually([&] { return children_of(supervisor.pid()).size() == 1; }));
    const pid_t child = children_of(supervisor.pid()).front();
    // The autostart entry came with the supervisor.
    EXPECT_TRUE(fs::exists(dir_ / "config" / "autostart" / "KorvelDrelvane.desktop"));
    ASSERT_TRUE(drawing("background_screen.txt"));
    ASSERT_EQ(kill(supervisor.pid(), SIGINT), 0);
    EXPECT_EQ(supervisor.wait_exit(20s), 0);
    EXPECT_TRUE(log_has("background_supervisor.txt", "Desktop background stopped"));
    EXPECT_FALSE(core::platform::process_alive(static_cast<std::uint32_t>(child)));
    EXPECT_FALSE(fs::exists(data() / "background.pid"));
}

// The data folder cleared while the background runs, background.pid with it: a second
// supervisor still finds the first and starts nothing, and stop still ends it.
TEST_F(DesktopBackgroundE2e, WithItsDataFolderClearedTheBackgroundStaysOneAndStopEndsIt) {
    korvel_test::Drelvane supervisor(kExe, data(), dir_ / "supervisor.out", {"--background"},
                                     env());
    ASSERT_TRUE(eventually([&] {
        return korvel_test::read_all(data() / "background.pid") == std::to_string(supervisor.pid());
    }));
    ASSERT_TRUE(eventually([&] { return children_of(supervisor.pid()).size() == 1; }));
    const pid_t child = children_of(supervisor.pid()).front();
    // The child writes into the folder as it starts: a removal can meet a file made meanwhile.
    ASSERT_TRUE(eventually([&] {
        std::error_code ec;
        fs::remove_all(data(), ec);
        return !ec;
    }));

    {
        korvel_test::Drelvane second(kExe, data(), dir_ / "second.out", {"--background"}, env());
        EXPECT_EQ(second.wait_exit(30s), 0);
    }
    EXPECT_EQ(korvel_test::read_all(dir_ / "second.out"), "Desktop background already running\n");
    EXPECT_EQ(children_of(supervisor.pid()), std::vector<pid_t>{child});

    {
        korvel_test::Drelvane stop(kExe, data(), dir_ / "stop.out", {"--background", "stop"},
                                   env());
        EXPECT_EQ(stop.wait_exit(30s), 0);
    }
    EXPECT_EQ(korvel_test::read_all(dir_ / "stop.out"), "");
    EXPECT_EQ(supervisor.wait_exit(10s), 0);
    EXPECT_FALSE(core::platform::process_alive(static_cast<std::uint32_t>(child)));
    EXPECT_FALSE(fs::exists(data() / "background.pid"));
}

// A child that cannot draw, for want of a driver or because its render thread stopped, ends
// with a failure; the supervisor restarts it like any failed child, and gives up in the end:
// a failure, and the next login would only fail the same way.
TEST_F(DesktopBackgroundE2e, ChildrenThatCannotDrawKeepFailingAndTheSupervisorGivesUp) {
    const struct {
        const char* name;
        std::vector<std::string> env;
        bool shut_down;  // the child's engine ran its shutdown
    } cases[] = {
        {"no Vulkan driver",
         {"VK_ICD_FILENAMES=" + (dir_ / "no-driver.json").string(),
          "VK_DRIVER_FILES=" + (dir_ / "no-driver.json").string()},
         false},
        {"dead render thread", {"KORVEL_TEST_STOP_THREAD=render"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(data() / "background_supervisor.txt");
        fs::remove(data() / "background_screen.txt");
        std::vector<std::string> failing = env();
        failing.insert(failing.end(), c.env.begin(), c.env.end());
        // Restarts after 0.1 to 1.6 s rather than 1 to 16 s.
        failing.push_back("KORVEL_TEST_RESTART_DELAY_MS=100");
        korvel_test::Drelvane supervisor(kExe, data(), dir_ / "supervisor.out", {"--background"},
                                         failing);
        ASSERT_TRUE(eventually(
            [&] { return fs::exists(dir_ / "config" / "autostart" / "KorvelDrelvane.desktop"); }));
        EXPECT_EQ(supervisor.wait_exit(90s), 1);
        EXPECT_FALSE(fs::exists(dir_ / "config" / "autostart" / "KorvelDrelvane.desktop"));
        EXPECT_FALSE(fs::exists(data() / "background.pid"));
        const std::string text = log("background_supervisor.txt");
        const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
        EXPECT_NE(last.find("Desktop background gave up: no output could be kept running; it no "
                            "longer starts at login"),
                  std::string::npos)
            << last;
        std::size_t restarts = 0;
        for (std::size_t at = text.find("restarting"); at != std::string::npos;
             at = text.find("restarting", at + 1)) {
            ++restarts;
        }
        EXPECT_EQ(restarts, 5u) << text;
        EXPECT_NE(text.find("keeps failing"), std::string::npos);
        EXPECT_NE(text.find("No background output is running any more"), std::string::npos);
        EXPECT_TRUE(children_of(supervisor.pid()).empty());
        if (c.shut_down) {
            const std::string child = log("background_screen.txt");
            const std::size_t panicked = child.find("Render thread panicked!");
            ASSERT_NE(panicked, std::string::npos) << child;
            EXPECT_NE(child.find("Execution ended.", panicked), std::string::npos) << child;
        }
    }
}

TEST_F(DesktopBackgroundE2e, AHostForAMonitorThatIsNotThereFails) {
    korvel_test::Drelvane host(kExe, data(), dir_ / "host.out",
                               {"--background", "--output", "NOPE"}, env());
    EXPECT_EQ(host.wait_exit(30s), 1);
    EXPECT_NE(korvel_test::read_all(dir_ / "host.out")
                  .find("Desktop background failed: no monitor named NOPE\n"),
              std::string::npos);
    EXPECT_TRUE(
        log_has("background_NOPE.txt", "Desktop background host failed: no monitor named NOPE"));
}

// A child with a pipe as its standard input, as the supervisor starts it. Each picture is taken
// once the child's own counts say the change before it is drawn: on a busy machine the child
// draws a frame in a third of a second and the screen shows a state a second old.
TEST_F(DesktopBackgroundE2e, PointerAndPresenceLinesOnAChildsInputReachTheScene) {
    korvel_test::FakeDesktop desktop;
    core::platform::set_env_var("KORVEL_DATA_DIR", data().string());
    // The child logs each input line it reads.
    core::platform::set_env_var("SPDLOG_LEVEL", "info,drelvane::background::input=debug");
    for (const std::string& entry : env()) {
        const auto eq = entry.find('=');
        core::platform::set_env_var(entry.substr(0, eq), entry.substr(eq + 1));
    }
    auto started = core::platform::ChildProcess::spawn(kExe, {"--background", "--child"});
    ASSERT_TRUE(started.ok());
    core::platform::ChildProcess child = std::move(started).value();
    const std::string child_log = "background.txt";
    const auto input_read = [&](const std::string& line) {
        return eventually([&] { return log_has(child_log, "input: " + line); });
    };
    ASSERT_TRUE(drawing(child_log)) << log(child_log);
    ASSERT_TRUE(host_window(static_cast<pid_t>(child.id())));
    ASSERT_TRUE(frames_shown(child_log));

    // A press from the input: the picture changes near it, more than the scene does by itself
    // over as many steps and frames.
    const auto before = root_shot();
    ASSERT_TRUE(effect_shown(child_log));
    const auto still = root_shot();
    ASSERT_TRUE(child.write_input("pointer down 0.75 0.35\n").ok());
    ASSERT_TRUE(input_read("pointer down 0.75 0.35"));
    ASSERT_TRUE(effect_shown(child_log));
    const auto pressed = root_shot();
    ASSERT_TRUE(child.write_input("pointer up 0.75 0.35\n").ok());
    ASSERT_TRUE(before && still && pressed);
    save(*still, "child_before_press");
    save(*pressed, "child_pressed");
    const double idle = changed_near(*before, *still, 0.75f, 0.35f, 0.1f, 24);
    const double near = changed_near(*still, *pressed, 0.75f, 0.35f, 0.1f, 24);
    EXPECT_GT(near, 0.05) << "idle " << idle;
    EXPECT_GT(near, 3.0 * idle + 0.01);

    // A click on the desktop with the mouse does it too (the X server's pointer).
    ASSERT_TRUE(input_read("pointer up 0.75 0.35"));
    const auto calm = root_shot();
    auto clicked =
        core::platform::run_program("xdotool", {"mousemove", "480", "756", "mousedown", "1"});
    ASSERT_TRUE(clicked.ok());
    ASSERT_TRUE(effect_shown(child_log));
    const auto mouse = root_shot();
    (void)core::platform::run_program("xdotool", {"mouseup", "1"});
    ASSERT_TRUE(calm && mouse);
    save(*mouse, "child_mouse_press");
    EXPECT_GT(changed_near(*calm, *mouse, 0.25f, 0.7f, 0.1f, 24), 0.05);

    // Locked: darker.
    const auto awake = root_shot();
    ASSERT_TRUE(child.write_input("presence locked\n").ok());
    ASSERT_TRUE(input_read("presence locked"));
    ASSERT_TRUE(frames_shown(child_log));
    const auto locked = root_shot();
    ASSERT_TRUE(awake && locked);
    save(*locked, "child_locked");
    EXPECT_LT(mean_brightness(*locked), 0.85 * mean_brightness(*awake));

    // The end of its input ends the child in order.
    child.close_input();
    const auto status = child.wait_for(20s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0u);
    EXPECT_TRUE(log_has("background.txt", "Execution ended."));
}

// The X screen saver as a user sets it off: blanking is the screen going off for the scene,
// which dims it, and the end of blanking the screen coming on, each in the scene's own
// interaction state.
TEST_F(DesktopBackgroundE2e, TheScreenSaversBlankingReachesTheSceneAsScreenOffAndOn) {
    korvel_test::FakeDesktop desktop;
    std::vector<std::string> debug = env();
    debug.push_back("SPDLOG_LEVEL=info,core::engine::presence=debug");
    korvel_test::Drelvane host(kExe, data(), dir_ / "host.out",
                               {"--background", "--output", "screen"}, debug);
    const std::string host_log = "background_screen.txt";
    ASSERT_TRUE(drawing(host_log)) << log(host_log);
    ASSERT_TRUE(host_window(host.pid()));
    ASSERT_TRUE(frames_shown(host_log));
    const auto xset = [](const char* what) {
        const auto ran = core::platform::run_program("xset", {"s", what});
        ASSERT_TRUE(ran.ok() && ran->exit_code == 0) << what;
    };
    const auto awake = root_shot();

    xset("activate");
    ASSERT_TRUE(eventually([&] {
        return log_has(host_log, "presence 0: awake 0, since locked 0,");
    })) << log(host_log);
    ASSERT_TRUE(frames_shown(host_log));
    const auto off = root_shot();
    ASSERT_TRUE(awake && off);
    save(*off, "host_screen_off");
    EXPECT_LT(mean_brightness(*off), 0.85 * mean_brightness(*awake));

    xset("reset");
    ASSERT_TRUE(eventually([&] { return log_has(host_log, "presence 1: awake 0,"); }))
        << log(host_log);
    const std::string text = log(host_log);
    const std::string on = text.substr(text.find("presence 1: "));
    EXPECT_NE(on.find("since screen on 0\n"), std::string::npos) << on;
    std::size_t changes = 0;
    for (auto at = text.find(" presence "); at != std::string::npos;
         at = text.find(" presence ", at + 1)) {
        ++changes;
    }
    EXPECT_EQ(changes, 2u) << text;  // nothing else reached the scene
}

// Each request to end a host or a supervisor runs its shutdown: in order, exit code 0. (The
// picker's and the capture tool's have tests of their own.)
TEST_F(DesktopBackgroundE2e, EachRequestToEndShutsAHostAndASupervisorDownInOrder) {
    const struct {
        std::vector<std::string> args;
        const char* log;
        const char* ended;  // in the log once it has shut down
    } cases[] = {
        {{"--background", "--output", "screen"}, "background_screen.txt", "Execution ended."},
        {{"--background"}, "background_supervisor.txt", "Desktop background stopped"},
    };
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.log) + " " + std::to_string(signal));
            fs::remove(data() / c.log);
            fs::remove(data() / "background_screen.txt");
            korvel_test::Drelvane program(kExe, data(), dir_ / "out.txt", c.args, env());
            // The supervisor's child draws on "screen" too.
            ASSERT_TRUE(drawing("background_screen.txt")) << log("background_screen.txt");
            ASSERT_EQ(kill(program.pid(), signal), 0);
            EXPECT_EQ(program.wait_exit(30s), 0) << log(c.log);
            EXPECT_TRUE(log_has(c.log, c.ended)) << log(c.log);
            EXPECT_TRUE(log_has("background_screen.txt", "Render thread joined."));
            EXPECT_TRUE(log_has("background_screen.txt", "Execution ended."));
            EXPECT_FALSE(fs::exists(data() / "background.pid"));
        }
    }
}

}  // namespace
