// A host of the built drelvane under a real window manager, covered by what covers a desktop:
// an application window over the whole monitor, an icon view's opaque desktop. While nothing
// of its window shows it draws no frames (its log's frame counts say so), it says once that it
// is covered, and it draws again as soon as some of the window shows.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/drelvane_process.h"
#include "support/drelvane_run.h"
#include "support/frame_counts.h"
#include "support/private_x_server.h"
#include "support/x11_screenshot.h"
// Last: Xlib's macros must not reach the headers above.
#include <X11/Xutil.h>

#include "support/compositing_desktop.h"
#include "support/eventually.h"
#include "support/real_desktop.h"

namespace {

namespace fs = std::filesystem;
using korvel_test::frame_counts;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const fs::path kExe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";
constexpr const char* kLog = "background_screen.txt";  // Xvfb's one monitor is "screen"

bool eventually(const std::function<bool()>& done, Clock::duration limit = 60s) {
    return korvel_test::eventually(done, limit);
}

// The warning lines that say the window is covered.
std::size_t warnings_about_cover(const std::string& text) {
    std::size_t count = 0;
    std::size_t line = 0;
    while (line < text.size()) {
        const std::size_t end = std::min(text.find('\n', line), text.size());
        const std::string_view view(text.data() + line, end - line);
        count += view.find(" warning ") != std::string_view::npos &&
                 view.find(" is covered") != std::string_view::npos;
        line = end + 1;
    }
    return count;
}

// An application's window the window manager shows full screen (over the whole monitor, no
// frame) until it is asked to leave full screen, when it is back to its own 400 x 300.
class FullScreenWindow {
  public:
    explicit FullScreenWindow(const korvel_test::XTestDisplay& x) : x_(x) {
        Display* d = x_.display();
        window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 100, 400, 300, 0, 0,
                                      WhitePixel(d, DefaultScreen(d)));
        char name[] = "cover";
        char cls[] = "KorvelCover";
        XClassHint hint{name, cls};
        XSetClassHint(d, window_, &hint);
        const Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
        XChangeProperty(d, window_, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&full), 1);
        XMapWindow(d, window_);
        XSync(d, False);
    }
    ~FullScreenWindow() {
        XDestroyWindow(x_.display(), window_);
        XSync(x_.display(), False);
    }
    FullScreenWindow(const FullScreenWindow&) = delete;
    FullScreenWindow& operator=(const FullScreenWindow&) = delete;

    // Waits until the window manager shows it at `width` (full screen or not).
    bool shown_at(int width) const {
        return x_
            .wait_for([&](const korvel_test::XWindowInfo& w) {
                return w.id == window_ && w.viewable && w.width == width;
            })
            .has_value();
    }

    // How opaque a compositor is to show it, as transset sets it on the client; none takes
    // the property away. The window manager copies it to its frame.
    void opacity(std::optional<unsigned long> value) const {
        Display* d = x_.display();
        const Atom property = XInternAtom(d, "_NET_WM_WINDOW_OPACITY", False);
        if (value) {
            const long v = static_cast<long>(*value);
            XChangeProperty(d, window_, property, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&v), 1);
        } else {
            XDeleteProperty(d, window_, property);
        }
        XSync(d, False);
    }

    // What a client sends to go into or out of full screen once mapped (EWMH).
    void full_screen(bool on) const {
        Display* d = x_.display();
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window_;
        event.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = on ? 1 : 0;
        event.xclient.data.l[1] =
            static_cast<long>(XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False));
        event.xclient.data.l[3] = 1;
        XSendEvent(d, DefaultRootWindow(d), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSync(d, False);
    }

  private:
    const korvel_test::XTestDisplay& x_;
    ::Window window_ = 0;
};

// A private X server, the host's data folder and the host itself, with what its log says.
class CoveredHostRun {
  protected:
    void make_folder() {
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ = fs::temp_directory_path() /
               ("drelvane_covered_e2e_" + std::to_string(getpid()) + "_" + name);
        fs::remove_all(dir_);
        fs::create_directories(data());
    }
    void stop_host() {
        if (host_) {
            kill(host_->pid(), SIGTERM);
            EXPECT_EQ(host_->wait_exit(30s), 0) << log();
            host_.reset();
        }
    }

    fs::path data() const { return dir_ / "data"; }
    std::string log() const { return korvel_test::read_all(data() / kLog); }

    // A host on the one monitor, as a user starts one by hand.
    void start_host() {
        host_.emplace(
            kExe, data(), dir_ / "host.out",
            std::vector<std::string>{"--background", "--output", "screen"},
            std::vector<std::string>{"XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                     "KORVEL_HEADLESS=1", "DISPLAY=" + server_.display(),
                                     "SPDLOG_LEVEL=info,drelvane::background::linux=debug"});
        ASSERT_TRUE(host_->started());
    }

    // The frame counts of the seconds that began after `mark` (a log size): the first count
    // after the mark is left out, its second began before it.
    std::vector<int> counts_since(std::size_t mark) const {
        const std::string text = log();
        std::vector<int> counts = frame_counts(text.size() < mark ? "" : text.substr(mark));
        if (!counts.empty()) {
            counts.erase(counts.begin());
        }
        return counts;
    }
    // Waits for `seconds` whole seconds of frame counts after `mark`.
    std::vector<int> seconds_since(std::size_t mark, std::size_t seconds) const {
        eventually([&] { return counts_since(mark).size() >= seconds; });
        return counts_since(mark);
    }
    // Waits for a second in which frames were drawn, after `mark`.
    bool draws_since(std::size_t mark) const {
        return eventually([&] {
            for (int n : counts_since(mark)) {
                if (n > 0) {
                    return true;
                }
            }
            return false;
        });
    }
    // Waits until two seconds in a row drew nothing, after `mark`.
    bool stops_since(std::size_t mark) const {
        return eventually([&] {
            const std::vector<int> counts = counts_since(mark);
            for (std::size_t i = 1; i < counts.size(); ++i) {
                if (counts[i - 1] == 0 && counts[i] == 0) {
                    return true;
                }
            }
            return false;
        });
    }

    korvel_test::PrivateXServer server_;
    korvel_test::XTestDisplay x_;
    fs::path dir_;
    std::optional<korvel_test::Drelvane> host_;
};

class CoveredHostE2e : public testing::Test, protected CoveredHostRun {
  protected:
    void SetUp() override {
        if (!korvel_test::Openbox::installed()) {
            GTEST_SKIP() << "openbox is not installed (tools/setup.sh installs it)";
        }
        make_folder();
        wm_.emplace();
        ASSERT_TRUE(wm_->ready()) << "openbox did not start";
    }
    void TearDown() override {
        stop_host();
        wm_.reset();
        fs::remove_all(dir_);
    }

    std::optional<korvel_test::Openbox> wm_;
};

TEST_F(CoveredHostE2e, AWindowOverTheWholeMonitorStopsTheFramesUntilSomeOfTheHostShows) {
    start_host();
    ASSERT_TRUE(draws_since(0)) << log();

    FullScreenWindow cover(x_);
    ASSERT_TRUE(cover.shown_at(1920));
    ASSERT_TRUE(eventually([&] { return warnings_about_cover(log()) == 1; })) << log();
    EXPECT_NE(log().find("covered by KorvelCover"), std::string::npos) << log();
    // A frame under way when the cover came may still end; then nothing more is drawn.
    std::size_t mark = log().size();
    ASSERT_TRUE(stops_since(mark)) << log().substr(mark);
    mark = log().size();
    for (int n : seconds_since(mark, 3)) {
        EXPECT_EQ(n, 0) << log().substr(mark);
    }

    // Out of full screen: most of the monitor shows again, and so do the frames.
    mark = log().size();
    cover.full_screen(false);
    ASSERT_TRUE(cover.shown_at(400));
    EXPECT_TRUE(draws_since(mark)) << log().substr(mark);

    // Covered again: no frames, and no second warning.
    cover.full_screen(true);
    ASSERT_TRUE(cover.shown_at(1920));
    mark = log().size();
    EXPECT_TRUE(stops_since(mark)) << log().substr(mark);
    EXPECT_EQ(warnings_about_cover(log()), 1u);
}

TEST_F(CoveredHostE2e, CoveredFromItsStartAHostDrawsNothingEvenWhenTheSettingsChange) {
    FullScreenWindow cover(x_);
    ASSERT_TRUE(cover.shown_at(1920));
    start_host();
    ASSERT_TRUE(eventually([&] { return warnings_about_cover(log()) == 1; })) << log();
    // The engine's own start resumes drawing once; the host stops it again at once.
    ASSERT_TRUE(stops_since(0)) << log();

    // A settings change reloads them, which would resume drawing.
    std::size_t mark = log().size();
    korvel_test::write_all(data() / "settings.txt", "motion=0.5\n");
    for (int n : seconds_since(mark, 4)) {
        EXPECT_EQ(n, 0) << log().substr(mark);
    }

    mark = log().size();
    cover.full_screen(false);
    ASSERT_TRUE(cover.shown_at(400));
    EXPECT_TRUE(draws_since(mark)) << log().substr(mark);
}

TEST_F(CoveredHostE2e, AnIconViewsOpaqueDesktopCoversTheHost) {
    if (!korvel_test::PcmanfmDesktop::installed()) {
        GTEST_SKIP() << "pcmanfm is not installed (tools/setup.sh installs it)";
    }
    fs::create_directories(dir_ / "home");
    korvel_test::PcmanfmDesktop icons;
    ASSERT_TRUE(icons.shown()) << "pcmanfm's desktop did not show";
    start_host();
    ASSERT_TRUE(eventually([&] { return warnings_about_cover(log()) == 1; })) << log();
    EXPECT_NE(log().find("covered by Pcmanfm"), std::string::npos) << log();
    EXPECT_TRUE(stops_since(0)) << log();
}

// Under a compositor the server reports every window as unobscured, so the cover has to be
// worked out from the stack. One row per compositing desktop: a full-screen window over the
// host (or the icon view's desktop window, which hides it whole) stops the frames and says so
// once; the row whose cover is a window sees the frames come back when it leaves full screen.
struct CompositorRow {
    const char* name;
    std::vector<korvel_test::DesktopProgram> programs;
    bool session_bus;
    const char* covered_by;  // the class the warning names; the test's own window's by default
};

std::ostream& operator<<(std::ostream& out, const CompositorRow& row) {
    return out << row.name;
}

const korvel_test::DesktopProgram kOpenbox{"openbox --sm-disable", true, false, {}};

const CompositorRow kCompositorRows[] = {
    {"xcompmgr", {kOpenbox, {"xcompmgr", false, true, {}}}, false, nullptr},
    {"picom", {kOpenbox, {"picom --backend xrender", false, true, {}}}, false, nullptr},
    {"marco_caja",
     {{"marco --composite --replace", true, true, {}},
      {"caja -n --force-desktop", false, false, "Caja"}},
     true,
     "Caja"},
    {"kwin", {{"kwin_x11 --replace", true, true, {}}}, true, nullptr},
    {"mutter", {{"mutter --x11 --replace", true, true, {}}}, true, nullptr},
    {"xfwm4", {{"xfwm4 --replace", true, true, {}}}, true, nullptr},
};

class CoveredHostUnderCompositorE2e : public testing::TestWithParam<CompositorRow>,
                                      protected CoveredHostRun {
  protected:
    void SetUp() override {
        std::string missing;
        if (!korvel_test::CompositingDesktop::installed(GetParam().programs, missing)) {
            GTEST_SKIP() << missing << " is not installed (tools/setup.sh installs it)";
        }
        if (GetParam().session_bus && !korvel_test::program_installed("dbus-daemon")) {
            GTEST_SKIP() << "dbus-daemon is not installed (tools/setup.sh installs it)";
        }
        make_folder();
        desktop_.emplace(GetParam().programs, GetParam().session_bus);
        ASSERT_TRUE(desktop_->ready());
    }
    void TearDown() override {
        stop_host();
        desktop_.reset();
        fs::remove_all(dir_);
    }

    std::optional<korvel_test::CompositingDesktop> desktop_;
};

TEST_P(CoveredHostUnderCompositorE2e, AWindowOverTheWholeMonitorStopsTheFrames) {
    const CompositorRow& row = GetParam();
    std::optional<FullScreenWindow> cover;
    start_host();
    if (row.covered_by == nullptr) {
        ASSERT_TRUE(draws_since(0)) << log();
        cover.emplace(x_);
        ASSERT_TRUE(cover->shown_at(1920));
    }
    ASSERT_TRUE(eventually([&] { return warnings_about_cover(log()) == 1; }, 20s)) << log();
    const std::string by =
        std::string("covered by ") + (row.covered_by != nullptr ? row.covered_by : "KorvelCover");
    EXPECT_NE(log().find(by), std::string::npos) << log();
    std::size_t mark = log().size();
    ASSERT_TRUE(stops_since(mark)) << log().substr(mark);

    if (cover) {
        mark = log().size();
        cover->full_screen(false);
        ASSERT_TRUE(cover->shown_at(400));
        EXPECT_TRUE(draws_since(mark)) << log().substr(mark);
    }
}

INSTANTIATE_TEST_SUITE_P(Compositors, CoveredHostUnderCompositorE2e,
                         testing::ValuesIn(kCompositorRows),
                         [](const testing::TestParamInfo<CompositorRow>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace

namespace {

// An icon view's desktop window over the whole screen with an alpha channel, transparent but
// for its three icons (green squares at (32, 32 + i * 128), 64 pixels wide), as nemo's,
// Budgie's and gnome-flashback's are where the compositor paints the wallpaper below them.
class TransparentDesktop {
  public:
    explicit TransparentDesktop(const korvel_test::XTestDisplay& display) : x_(display) {
        Display* d = x_.display();
        XVisualInfo visual{};
        if (XMatchVisualInfo(d, DefaultScreen(d), 32, TrueColor, &visual) == 0) {
            ADD_FAILURE() << "no 32-bit visual";
            return;
        }
        XSetWindowAttributes attributes{};
        attributes.colormap = XCreateColormap(d, DefaultRootWindow(d), visual.visual, AllocNone);
        const auto make = [&](::Window parent, int x, int y, unsigned width, unsigned height,
                              unsigned long pixel) {
            attributes.background_pixel = pixel;
            return XCreateWindow(d, parent, x, y, width, height, 0, 32, InputOutput, visual.visual,
                                 CWColormap | CWBorderPixel | CWBackPixel, &attributes);
        };
        window_ = make(DefaultRootWindow(d), 0, 0, 1920, 1080, 0);
        for (int i = 0; i < 3; ++i) {
            make(window_, 32, 32 + i * 128, 64, 64, 0xff00ff00);
        }
        char name[] = "icons";
        char cls[] = "KorvelIcons";
        XClassHint hint{name, cls};
        XSetClassHint(d, window_, &hint);
        const Atom desktop = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
        XChangeProperty(d, window_, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&desktop), 1);
        XMapSubwindows(d, window_);
        XMapWindow(d, window_);
        XSync(d, False);
    }
    ~TransparentDesktop() {
        XDestroyWindow(x_.display(), window_);
        XSync(x_.display(), False);
    }
    TransparentDesktop(const TransparentDesktop&) = delete;
    TransparentDesktop& operator=(const TransparentDesktop&) = delete;

    bool shown() const {
        return x_
            .wait_for(
                [&](const korvel_test::XWindowInfo& w) { return w.id == window_ && w.viewable; })
            .has_value();
    }

  private:
    const korvel_test::XTestDisplay& x_;
    ::Window window_ = 0;
};

// Whether the box around (cx, cy) shows a picture, not one flat colour: the scene's colours
// vary everywhere.
bool pictured(const korvel_test::Shot& shot, int cx, int cy) {
    std::set<std::uint32_t> colours;
    for (int y = cy - 50; y < cy + 50; y += 4) {
        for (int x = cx - 50; x < cx + 50; x += 4) {
            colours.insert(std::uint32_t(shot.at(x, y, 0)) << 16 |
                           std::uint32_t(shot.at(x, y, 1)) << 8 | shot.at(x, y, 2));
        }
    }
    return colours.size() > 20;
}

// Whether the screen shows a picture, not one flat colour: through a window blended over it the
// scene's colours are paler, but vary.
bool varied(const korvel_test::Shot& shot) {
    std::set<std::uint32_t> colours;
    for (int y = 8; y < shot.height; y += 16) {
        for (int x = 8; x < shot.width; x += 16) {
            colours.insert(std::uint32_t(shot.at(x, y, 0)) << 16 |
                           std::uint32_t(shot.at(x, y, 1)) << 8 | shot.at(x, y, 2));
        }
    }
    return colours.size() > 50;
}

bool green_at(const korvel_test::Shot& shot, int x, int y) {
    return shot.at(x, y, 0) == 0 && shot.at(x, y, 1) == 255 && shot.at(x, y, 2) == 0;
}

// The transparent icon view's window under openbox, with a compositor that starts and ends
// while the host runs: blended, the window hides nothing and the scene shows around its icons;
// a full-screen window still stops the frames; without a compositor the window's pixels are
// all that shows, and the host rests. A full-screen window blended below full opacity hides
// nothing either.
class TransparentDesktopE2e : public testing::TestWithParam<korvel_test::DesktopProgram>,
                              protected CoveredHostRun {
  protected:
    void SetUp() override {
        std::string missing;
        if (!korvel_test::CompositingDesktop::installed({kOpenbox, GetParam()}, missing)) {
            GTEST_SKIP() << missing << " is not installed (tools/setup.sh installs it)";
        }
        make_folder();
        manager_.emplace(std::vector<korvel_test::DesktopProgram>{kOpenbox}, false);
        ASSERT_TRUE(manager_->ready());
        start_compositor();
    }
    void TearDown() override {
        stop_host();
        compositor_.reset();
        manager_.reset();
        fs::remove_all(dir_);
    }
    void start_compositor() {
        compositor_.emplace(std::vector<korvel_test::DesktopProgram>{GetParam()}, false);
        ASSERT_TRUE(compositor_->ready());
    }
    // Whether every one of `seconds` whole seconds after `mark` drew frames.
    bool keeps_drawing(std::size_t mark, std::size_t seconds) const {
        const std::vector<int> counts = seconds_since(mark, seconds);
        return counts.size() >= seconds &&
               std::all_of(counts.begin(), counts.end(), [](int n) { return n > 0; });
    }
    void save(const korvel_test::Shot& shot) const {
        const fs::path out = fs::path(KORVEL_BINARY_DIR) / "covered_host";
        fs::create_directories(out);
        EXPECT_TRUE(shot.save_png(
            out / ("transparent_desktop_" +
                   GetParam().command.substr(0, GetParam().command.find(' ')) + ".png")));
    }

    std::optional<korvel_test::CompositingDesktop> manager_;
    std::optional<korvel_test::CompositingDesktop> compositor_;
};

TEST_P(TransparentDesktopE2e, TheSceneShowsUnderItWhileACompositorBlendsIt) {
    TransparentDesktop icons(x_);
    ASSERT_TRUE(icons.shown());
    start_host();
    ASSERT_TRUE(draws_since(0)) << log();
    EXPECT_TRUE(keeps_drawing(log().size(), 3)) << log();
    EXPECT_EQ(warnings_about_cover(log()), 0u) << log();
    Display* d = x_.display();
    std::optional<korvel_test::Shot> shot;
    const bool shown = eventually(
        [&] {
            shot = korvel_test::screenshot(d, DefaultRootWindow(d));
            return shot && pictured(*shot, 480, 800) && pictured(*shot, 1400, 300) &&
                   green_at(*shot, 64, 64) && green_at(*shot, 64, 320);
        },
        20s);
    ASSERT_TRUE(shot);
    save(*shot);
    EXPECT_TRUE(shown) << "no scene around the icons";

    {
        FullScreenWindow cover(x_);
        ASSERT_TRUE(cover.shown_at(1920));
        ASSERT_TRUE(eventually([&] { return warnings_about_cover(log()) == 1; }, 20s)) << log();
        EXPECT_NE(log().find("covered by KorvelCover"), std::string::npos) << log();
        EXPECT_TRUE(stops_since(log().size())) << log();
    }
    std::size_t mark = log().size();
    EXPECT_TRUE(draws_since(mark)) << log().substr(mark);

    // The compositor ends: the icon view's window is opaque now.
    compositor_.reset();
    mark = log().size();
    EXPECT_TRUE(stops_since(mark)) << log().substr(mark);
    EXPECT_NE(log().find("covered by KorvelIcons"), std::string::npos) << log();
    start_compositor();
    mark = log().size();
    EXPECT_TRUE(draws_since(mark)) << log().substr(mark);
}

// A full-screen window the compositor blends at 60 %, as a translucent terminal is: the scene
// shows through it and the host draws on; at full opacity it covers the host again.
TEST_P(TransparentDesktopE2e, TheSceneShowsThroughATranslucentWindowOverTheMonitor) {
    FullScreenWindow terminal(x_);
    terminal.opacity(0x99999999ul);
    ASSERT_TRUE(terminal.shown_at(1920));
    start_host();
    ASSERT_TRUE(draws_since(0)) << log();
    EXPECT_TRUE(keeps_drawing(log().size(), 3)) << log();
    EXPECT_EQ(warnings_about_cover(log()), 0u) << log();
    Display* d = x_.display();
    std::optional<korvel_test::Shot> shot;
    const bool shown = eventually(
        [&] {
            shot = korvel_test::screenshot(d, DefaultRootWindow(d));
            return shot && varied(*shot);
        },
        20s);
    ASSERT_TRUE(shot);
    const fs::path out = fs::path(KORVEL_BINARY_DIR) / "covered_host";
    fs::create_directories(out);
    EXPECT_TRUE(shot->save_png(out / ("translucent_window_" +
                                      GetParam().command.substr(0, GetParam().command.find(' ')) +
                                      ".png")));
    EXPECT_TRUE(shown) << "no scene through the translucent window";

    terminal.opacity(0xfffffffful);
    ASSERT_TRUE(eventually([&] { return warnings_about_cover(log()) == 1; }, 20s)) << log();
    EXPECT_NE(log().find("covered by KorvelCover"), std::string::npos) << log();
    std::size_t mark = log().size();
    EXPECT_TRUE(stops_since(mark)) << log().substr(mark);
    terminal.opacity(0x80000000ul);
    mark = log().size();
    EXPECT_TRUE(draws_since(mark)) << log().substr(mark);
}

INSTANTIATE_TEST_SUITE_P(Compositors, TransparentDesktopE2e,
                         testing::Values(korvel_test::DesktopProgram{"xcompmgr", false, true, {}},
                                         korvel_test::DesktopProgram{
                                             "picom --backend xrender", false, true, {}}),
                         [](const testing::TestParamInfo<korvel_test::DesktopProgram>& row) {
                             return row.param.command.substr(0, row.param.command.find(' '));
                         });

}  // namespace
