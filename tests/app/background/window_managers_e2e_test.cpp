// The desktop background under the window managers and desktops people run, each on an X
// server of its own with a session bus of its own: `drelvane --background` with an xlogo window
// open. The root window as the screen shows it must show that window, and a press on the bare
// desktop must reach the scene. With two monitors each host sits directly below the icon
// view's window over its own monitor. A row whose programs are not installed is skipped.
// A manager may also start after the background, alone or taking over from another one.
// The root grabs are saved under the build tree as PNG. A shell that paints its own desktop
// under every window (Enlightenment) keeps its shelf, icons and frames above the scene.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/environment.h"
#include "platform/run_program.h"
#include "support/drelvane_process.h"
#include "support/drelvane_run.h"
#include "support/frame_counts.h"
#include "support/private_x_server.h"
#include "support/x11_screenshot.h"
// Last: Xlib's macros must not reach the headers above.
#include "support/eventually.h"
#include "support/real_desktop.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A host's first frame builds its pipelines in software: on a busy machine that alone can take
// half a minute.
constexpr auto kFirstScene = 120s;
using korvel_test::QuietProgram;

const fs::path kExe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";

struct Row {
    const char* name;
    const char* window_manager;   // a command line whose first word must be installed, or empty
    const char* desktop;          // the icon view's command line, or empty
    bool compositing;             // wait for the (last) manager's compositor before going on
    int monitors;                 // 1, or 2 set side by side after the manager started
    bool covered = false;         // the icon view's opaque window hides the host: it rests
    const char* profile = "";     // a tarball under the source tree unpacked into HOME first
    const char* later = "";       // a manager started once the background draws, or empty
    bool see_through = false;     // the icon view's window is transparent: the scene shows
    const char* covered_by = "";  // the class the cover warning names, when it matters
};

std::string first_word(const std::string& command) {
    return command.substr(0, command.find(' '));
}

// Each row's own X server, session bus and folders, with the manager and the desktop running.
class Session {
  public:
    explicit Session(const fs::path& dir) : dir_(dir) {
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "home");
        for (const char* name :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            core::platform::set_env_var(name, (dir_ / "home").string());
        }
        // nemo reads its settings where gsettings wrote them, without a settings service.
        core::platform::set_env_var("GSETTINGS_BACKEND", "keyfile");
        const fs::path bus = dir_ / "bus";
        bus_.emplace("dbus-daemon --session --nofork --address=\"unix:path=$0\"", bus.string());
        korvel_test::eventually([&] { return fs::exists(bus); }, 10s);
        core::platform::set_env_var("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus.string());
    }
    ~Session() {
        // The programs go before their server and bus.
        desktop_.reset();
        later_.reset();
        manager_.reset();
        bus_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Whether the manager named itself on the root (and its compositor runs when asked).
    bool start_manager(const Row& row) {
        if (row.profile[0] != '\0') {
            const auto unpacked = core::platform::run_program(
                "tar", {"-xzf", fs::path(KORVEL_SOURCE_DIR) / row.profile, "-C", dir_ / "home"});
            EXPECT_TRUE(unpacked.ok() && unpacked->exit_code == 0) << row.profile;
        }
        manager_.emplace(row.window_manager);
        return named_itself(0, row.compositing && row.later[0] == '\0');
    }

    // The row's later manager, taking over from the first one if there is one.
    bool start_later_manager(const Row& row) {
        Display* d = x_.display();
        const unsigned long before = window_property(
            DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False));
        later_.emplace(row.later);
        return named_itself(before, row.compositing);
    }

  private:
    // Whether a check window other than `before` came, naming itself, within a minute.
    bool named_itself(unsigned long before, bool compositing) {
        Display* d = x_.display();
        const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
        const Atom cm = XInternAtom(d, "_NET_WM_CM_S0", False);
        return korvel_test::eventually(
            [&] {
                const unsigned long holder = window_property(DefaultRootWindow(d), check);
                return holder != 0 && holder != before &&
                       window_property(holder, check) == holder &&
                       (!compositing || XGetSelectionOwner(d, cm) != None);
            },
            60s);
    }

  public:
    // Whether the icon view showed a window of the desktop type.
    bool start_desktop(const Row& row) {
        if (first_word(row.desktop) == "nemo-desktop") {
            // nemo leaves the desktop alone when run as root unless told to.
            (void)core::platform::run_program(
                "gsettings", {"set", "org.nemo.preferences", "treat-root-as-normal", "true"});
        }
        if (first_word(row.desktop) == "gnome-flashback") {
            // Its desktop only where it is the session's; without the file system and
            // accessibility services that would outlive the row's bus.
            for (const auto& [name, value] :
                 {std::pair{"XDG_CURRENT_DESKTOP", "GNOME-Flashback:GNOME"},
                  std::pair{"GIO_USE_VFS", "local"}, std::pair{"GIO_USE_VOLUME_MONITOR", "unix"},
                  std::pair{"GVFS_DISABLE_FUSE", "1"}, std::pair{"NO_AT_BRIDGE", "1"}}) {
                core::platform::set_env_var(name, value);
            }
            // Its own wallpaper in its desktop window, or that window left transparent.
            (void)core::platform::run_program(
                "gsettings", {"set", "org.gnome.gnome-flashback.desktop", "draw-background",
                              row.see_through ? "false" : "true"});
        }
        desktop_.emplace(row.desktop);
        return korvel_test::eventually([&] { return !desktop_windows().empty(); }, 30s);
    }

    // The root's children that are or hold a viewable window of the desktop type (a frame
    // holds its client), that are not ours.
    std::vector<::Window> desktop_windows() const {
        std::vector<::Window> found;
        for (::Window top : children(DefaultRootWindow(x_.display()))) {
            std::vector<::Window> inside{top};
            for (::Window child : children(top)) {
                inside.push_back(child);
            }
            const auto info = x_.info(top);
            if (!info || !info->viewable) {
                continue;
            }
            for (::Window w : inside) {
                const auto inner = x_.info(w);
                if (inner && inner->title != "Korvel Drelvane" && is_desktop_type(w)) {
                    found.push_back(top);
                    break;
                }
            }
        }
        return found;
    }

    std::vector<::Window> children(::Window window) const {
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* list = nullptr;
        unsigned count = 0;
        std::vector<::Window> out;
        if (XQueryTree(x_.display(), window, &root, &parent, &list, &count) != 0 && list) {
            out.assign(list, list + count);
            XFree(list);
        }
        return out;
    }

    // The window's place on the root: x, y, width, height.
    std::vector<int> box(::Window window) const {
        XWindowAttributes a{};
        ::Window child = 0;
        int x = 0;
        int y = 0;
        XGetWindowAttributes(x_.display(), window, &a);
        XTranslateCoordinates(x_.display(), window, DefaultRootWindow(x_.display()), 0, 0, &x, &y,
                              &child);
        return {x, y, a.width, a.height};
    }

    // Whether a menu shows at (x, y), where a press opens one: a viewable popup-menu window
    // with its corner there.
    bool menu_at(int x, int y) const {
        for (::Window top : children(DefaultRootWindow(x_.display()))) {
            const auto info = x_.info(top);
            if (info && info->viewable && has_type(top, "_NET_WM_WINDOW_TYPE_POPUP_MENU")) {
                const auto b = box(top);
                if (std::abs(b[0] - x) <= 8 && std::abs(b[1] - y) <= 8) {
                    return true;
                }
            }
        }
        return false;
    }

    const korvel_test::XTestDisplay& x() const { return x_; }

  private:
    unsigned long window_property(::Window window, Atom property) const {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        unsigned long value = 0;
        if (XGetWindowProperty(x_.display(), window, property, 0, 1, False, XA_WINDOW, &type,
                               &format, &count, &after, &data) == Success &&
            data) {
            if (count == 1 && format == 32) {
                value = *reinterpret_cast<unsigned long*>(data);
            }
            XFree(data);
        }
        return value;
    }
    bool is_desktop_type(::Window window) const {
        return has_type(window, "_NET_WM_WINDOW_TYPE_DESKTOP");
    }
    bool has_type(::Window window, const char* type_name) const {
        Display* d = x_.display();
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), 0, 8, False,
                               XA_ATOM, &type, &format, &count, &after, &data) == Success &&
            data) {
            const Atom wanted = XInternAtom(d, type_name, False);
            for (unsigned long i = 0; i < count; ++i) {
                found = found || reinterpret_cast<Atom*>(data)[i] == wanted;
            }
            XFree(data);
        }
        return found;
    }

    fs::path dir_;
    korvel_test::PrivateXServer server_;  // before every program and connection
    korvel_test::XTestDisplay x_;
    std::optional<QuietProgram> bus_;
    std::optional<QuietProgram> manager_;
    std::optional<QuietProgram> later_;
    std::optional<QuietProgram> desktop_;
};

bool installed(const Row& row) {
    const auto given = [](const char* command) {
        return command[0] == '\0' || korvel_test::program_installed(first_word(command));
    };
    return given(row.window_manager) && given(row.desktop) && given(row.later);
}

void set_two_monitors() {
    for (const std::vector<std::filesystem::path>& args :
         // LEFT takes Xvfb's one output, whose own monitor ("screen") goes with it.
         {std::vector<std::filesystem::path>{"--setmonitor", "LEFT", "960/254x1080/286+0+0",
                                             "screen"},
          std::vector<std::filesystem::path>{"--setmonitor", "RIGHT", "960/254x1080/286+960+0",
                                             "none"}}) {
        const auto ran = core::platform::run_program("xrandr", args);
        ASSERT_TRUE(ran.ok() && ran->exit_code == 0);
    }
}

class WindowManagerE2e : public testing::TestWithParam<Row> {
  protected:
    void SetUp() override {
        if (!installed(GetParam())) {
            GTEST_SKIP() << GetParam().window_manager << " or " << GetParam().desktop
                         << " is not installed (tools/setup.sh installs them)";
        }
        dir_ = fs::temp_directory_path() /
               ("drelvane_wm_e2e_" + std::to_string(getpid()) + "_" + GetParam().name);
        session_.emplace(dir_);
        fs::create_directories(data());
        // Cheap frames: up to eleven rows draw at once in software.
        korvel_test::write_all(data() / "settings.txt",
                               "motion=0.1\nrender_scale=0.25\nframe_rate=30\n");
        if (GetParam().window_manager[0] != '\0') {
            ASSERT_TRUE(session_->start_manager(GetParam())) << GetParam().window_manager;
        }
        if (GetParam().monitors == 2) {
            set_two_monitors();
        }
        if (GetParam().desktop[0] != '\0') {
            ASSERT_TRUE(session_->start_desktop(GetParam())) << GetParam().desktop;
        }
    }
    void TearDown() override {
        background_.reset();
        session_.reset();
    }

    fs::path data() const { return dir_ / "data"; }
    std::string log(const std::string& output) const {
        return korvel_test::read_all(data() / ("background_" + output + ".txt"));
    }
    std::vector<std::string> outputs() const {
        return GetParam().monitors == 2 ? std::vector<std::string>{"LEFT", "RIGHT"}
                                        : std::vector<std::string>{"screen"};
    }

    // The supervisor, once each monitor's child draws (or says `ready`).
    void start_background(const std::string& ready = "FPS: ") {
        background_.emplace(
            kExe, data(), dir_ / "background.out", std::vector<std::string>{"--background"},
            std::vector<std::string>{"XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                     "KORVEL_HEADLESS=1",
                                     "SPDLOG_LEVEL=info,drelvane::background::linux=debug"});
        for (const std::string& output : outputs()) {
            ASSERT_TRUE(korvel_test::eventually(
                [&] { return log(output).find(ready) != std::string::npos; }, 60s))
                << output << ": " << log(output);
        }
    }

    void save(const korvel_test::Shot& shot, const std::string& what) const {
        const fs::path out = fs::path(KORVEL_BINARY_DIR) / "window_managers";
        fs::create_directories(out);
        EXPECT_TRUE(shot.save_png(out / (std::string(GetParam().name) + what + ".png")));
    }

    fs::path dir_;
    std::optional<Session> session_;
    std::optional<korvel_test::Drelvane> background_;
};

// The share of the box's pixels that are pure green.
double green_share(const korvel_test::Shot& shot, const std::vector<int>& box) {
    std::size_t green = 0;
    std::size_t all = 0;
    for (int y = box[1]; y < box[1] + box[3] && y < shot.height; y += 2) {
        for (int x = box[0]; x < box[0] + box[2] && x < shot.width; x += 2) {
            green += shot.at(x, y, 0) == 0 && shot.at(x, y, 1) == 255 && shot.at(x, y, 2) == 0;
            ++all;
        }
    }
    return all == 0 ? 0.0 : double(green) / double(all);
}

// Whether the box around (cx, cy) shows a picture, not one flat colour (a compositor's bare
// background, a window not yet drawn): the scene's colours vary everywhere.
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

TEST_P(WindowManagerE2e, AWindowShowsAboveTheSceneAndADesktopPressReachesIt) {
    // On the right half: with two monitors, over the second one's host.
    QuietProgram xlogo("xlogo -geometry 400x300+1300+200 -bg '#00ff00' -fg '#0000ff'");
    const auto logo = session_->x().wait_for(
        [](const korvel_test::XWindowInfo& w) { return w.viewable && w.title == "xlogo"; });
    ASSERT_TRUE(logo);
    start_background();
    if (GetParam().later[0] != '\0') {
        // Started from .xinitrc before the manager, or the user replaced the manager.
        ASSERT_TRUE(session_->start_later_manager(GetParam())) << GetParam().later;
    }

    const auto box = session_->box(logo->id);
    std::optional<korvel_test::Shot> shot;
    const bool shown = korvel_test::eventually(
        [&] {
            shot = korvel_test::screenshot(session_->x().display(),
                                           DefaultRootWindow(session_->x().display()));
            if (!shot) {
                return false;
            }
            // Without an icon view over it, or through a transparent one, the scene shows on
            // each monitor.
            const bool scene = (GetParam().desktop[0] != '\0' && !GetParam().see_through) ||
                               (pictured(*shot, 480, 800) &&
                                (GetParam().monitors == 1 || pictured(*shot, 1440, 800)));
            return green_share(*shot, box) > 0.5 && scene;
        },
        kFirstScene, 250ms);
    ASSERT_TRUE(shot);
    save(*shot, "");
    EXPECT_TRUE(shown) << "the root shows no xlogo window at " << box[0] << "," << box[1]
                       << " (or no scene around it)\n"
                       << log(outputs().front());

    // The bare desktop, away from icons and the window, on the first monitor.
    const auto pressed = core::platform::run_program(
        "xdotool", {"mousemove", "480", "800", "mousedown", "1", "sleep", "0.2", "mouseup", "1"});
    ASSERT_TRUE(pressed.ok() && pressed->exit_code == 0);
    EXPECT_TRUE(korvel_test::eventually(
        [&] {
            return log(outputs().front()).find("Desktop press at 480,800") != std::string::npos;
        },
        10s))
        << log(outputs().front());
    if (GetParam().covered) {
        EXPECT_TRUE(korvel_test::eventually(
            [&] { return log(outputs().front()).find(" is covered") != std::string::npos; }, 20s))
            << "the host under the icon view's window does not rest\n"
            << log(outputs().front());
        const std::string by = std::string(" is covered by ") + GetParam().covered_by;
        EXPECT_NE(log(outputs().front()).find(by), std::string::npos) << log(outputs().front());
        // It draws nothing from then on: two seconds in a row without a frame.
        const std::size_t mark = log(outputs().front()).find(" is covered");
        EXPECT_TRUE(korvel_test::eventually(
            [&] {
                const std::string text = log(outputs().front());
                const std::vector<int> counts =
                    korvel_test::frame_counts(mark < text.size() ? text.substr(mark) : "");
                for (std::size_t i = 2; i < counts.size(); ++i) {
                    if (counts[i - 1] == 0 && counts[i] == 0) {
                        return true;
                    }
                }
                return false;
            },
            20s))
            << "the covered host still draws\n"
            << log(outputs().front());
    }
}

INSTANTIATE_TEST_SUITE_P(
    , WindowManagerE2e,
    testing::Values(
        Row{"Xfwm4WithXfdesktop", "xfwm4 --replace", "xfdesktop", true, 1},
        Row{"Xfwm4WithXfdesktopTwoMonitors", "xfwm4 --replace", "xfdesktop", true, 2},
        Row{"KWin", "kwin_x11 --replace", "", true, 1},
        Row{"KWinTwoMonitors", "kwin_x11 --replace", "", true, 2},
        Row{"Mutter", "mutter --x11 --replace", "", true, 1},
        Row{"MutterTwoMonitors", "mutter --x11 --replace", "", true, 2},
        Row{"MetacityNoComposite", "metacity --no-composite --replace", "", false, 1},
        Row{"Metacity", "metacity --replace", "", true, 1},
        Row{"MetacityNoCompositeWithNemo", "metacity --no-composite --replace", "nemo-desktop",
            false, 1},
        // nemo's desktop window has an alpha channel, transparent where no icon
        // is: blended by the manager's compositor, it shows the scene.
        Row{"MetacityWithNemo", "metacity --replace", "nemo-desktop", true, 1, false, "", "", true},
        // Mutter's fork names itself differently.
        Row{"Muffin", "muffin --replace", "", true, 1},
        Row{"MuffinWithNemo", "muffin --replace", "nemo-desktop", true, 1, false, "", "", true},
        // gnome-flashback's desktop window has an alpha channel too and says nothing of where
        // it is opaque: by default it paints its own wallpaper there, which hides the scene.
        Row{"MetacityWithGnomeFlashback", "metacity --replace", "gnome-flashback", true, 1, true,
            "", "", false, "Gnome-flashback"},
        Row{"MetacityWithGnomeFlashbackSeeThrough", "metacity --replace", "gnome-flashback", true,
            1, false, "", "", true},
        Row{"Awesome", "awesome", "", false, 1},
        // A manager that comes after the background, alone or replacing another.
        Row{"MetacityAfterTheBackground", "", "", true, 1, false, "", "metacity --replace"},
        Row{"KWinAfterTheBackground", "", "", true, 1, false, "", "kwin_x11 --replace"},
        Row{"Xfwm4ReplacedByMetacity", "xfwm4 --replace", "", true, 1, false, "",
            "metacity --replace"},
        Row{"MetacityReplacedByOpenbox", "metacity --replace", "", false, 1, false, "",
            "openbox --replace --sm-disable"}),
    [](const testing::TestParamInfo<Row>& param) { return std::string(param.param.name); });

// Managers with a menu on the desktop's right button: it opens there while the background
// runs as it does without it, whether the manager takes the press on the root from any child
// (openbox) or only from none (awesome).
class DesktopMenuE2e : public WindowManagerE2e {
  protected:
    static bool xdotool(const std::vector<std::filesystem::path>& args) {
        const auto ran = core::platform::run_program("xdotool", args);
        return ran.ok() && ran->exit_code == 0;
    }
    // Whether a right click on the bare desktop opens a menu where it was pressed. Clicked
    // again while none shows: a manager may still be reading its configuration.
    bool right_click_opens_menu() const {
        for (int i = 0; i < 4; ++i) {
            if (!xdotool({"mousemove", "480", "800", "click", "3"})) {
                return false;
            }
            if (korvel_test::eventually([&] { return session_->menu_at(480, 800); }, 3s)) {
                return true;
            }
        }
        return false;
    }
};

TEST_P(DesktopMenuE2e, ARightClickOnTheDesktopOpensTheManagersMenu) {
    ASSERT_TRUE(right_click_opens_menu())
        << "no menu without the background: the row tells nothing";
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(korvel_test::eventually([&] { return !session_->menu_at(480, 800); }, 10s));

    start_background();
    EXPECT_TRUE(right_click_opens_menu())
        << "the right click on the desktop opened no menu while the background runs";
}

INSTANTIATE_TEST_SUITE_P(, DesktopMenuE2e,
                         testing::Values(Row{"AwesomeMenu", "awesome", "", false, 1},
                                         Row{"OpenboxMenu", "openbox --sm-disable", "", false, 1}),
                         [](const testing::TestParamInfo<Row>& param) {
                             return std::string(param.param.name);
                         });

// pcmanfm keeps one desktop window per monitor: each host goes directly below its own.
class IconViewPerMonitorE2e : public WindowManagerE2e {};

TEST_P(IconViewPerMonitorE2e, EachHostSitsDirectlyBelowTheDesktopWindowOverItsMonitor) {
    start_background();
    Display* d = session_->x().display();
    std::vector<::Window> hosts;
    ASSERT_TRUE(korvel_test::eventually(
        [&] {
            hosts.clear();
            for (::Window w : session_->children(DefaultRootWindow(d))) {
                const auto info = session_->x().info(w);
                if (info && info->viewable && info->title == "Korvel Drelvane") {
                    hosts.push_back(w);
                }
            }
            return hosts.size() == 2 && session_->desktop_windows().size() == 2;
        },
        20s))
        << hosts.size() << " hosts, " << session_->desktop_windows().size() << " desktop windows";
    const auto directly_below_its_own = [&](::Window host) {
        const int left = session_->box(host)[0];
        ::Window own = 0;
        for (::Window w : session_->desktop_windows()) {
            const auto b = session_->box(w);
            own = b[0] <= left + 10 && left + 10 < b[0] + b[2] ? w : own;
        }
        const auto stack = session_->children(DefaultRootWindow(d));
        for (std::size_t i = 0; i + 1 < stack.size(); ++i) {
            if (stack[i] == host) {
                std::size_t above = i + 1;
                while (above < stack.size() &&
                       std::find(hosts.begin(), hosts.end(), stack[above]) != hosts.end()) {
                    ++above;
                }
                return above < stack.size() && stack[above] == own;
            }
        }
        return false;
    };
    for (::Window host : hosts) {
        EXPECT_TRUE(korvel_test::eventually([&] { return directly_below_its_own(host); }, 5s))
            << "the host at x " << session_->box(host)[0];
    }
}

INSTANTIATE_TEST_SUITE_P(
    , IconViewPerMonitorE2e,
    testing::Values(Row{"OpenboxWithPcmanfmTwoMonitors", "openbox --sm-disable",
                        "pcmanfm --desktop", false, 2}),
    [](const testing::TestParamInfo<Row>& param) { return std::string(param.param.name); });

// The share of the box's pixels that are the same in both shots.
double same_share(const korvel_test::Shot& a, const korvel_test::Shot& b,
                  const std::vector<int>& box) {
    std::size_t same = 0;
    std::size_t all = 0;
    for (int y = std::max(box[1], 0); y < box[1] + box[3] && y < a.height; y += 2) {
        for (int x = std::max(box[0], 0); x < box[0] + box[2] && x < a.width; x += 2) {
            same += a.at(x, y, 0) == b.at(x, y, 0) && a.at(x, y, 1) == b.at(x, y, 1) &&
                    a.at(x, y, 2) == b.at(x, y, 2);
            ++all;
        }
    }
    return all == 0 ? 0.0 : double(same) / double(all);
}

// A shell whose compositor draws its wallpaper, desktop icons, shelf and window frames itself.
class OwnDesktopE2e : public WindowManagerE2e {};

TEST_P(OwnDesktopE2e, TheShellsShelfIconsAndFramesStayAboveTheScene) {
    QuietProgram xlogo("xlogo -geometry 400x300+1300+200 -bg '#00ff00' -fg '#0000ff'");
    const auto logo = session_->x().wait_for(
        [](const korvel_test::XWindowInfo& w) { return w.viewable && w.title == "xlogo"; });
    ASSERT_TRUE(logo);
    Display* d = session_->x().display();
    const auto box = session_->box(logo->id);
    // The icons at the top left, the shelf at the bottom middle, the frame's title bar.
    const std::vector<std::vector<int>> shell_parts = {
        {0, 0, 240, 80}, {640, 1044, 640, 36}, {box[0], box[1] - 16, box[2], 12}};
    std::optional<korvel_test::Shot> before;
    std::optional<korvel_test::Shot> last;
    ASSERT_TRUE(korvel_test::eventually(
        [&] {
            auto shot = korvel_test::screenshot(d, DefaultRootWindow(d));
            if (!shot) {
                return false;
            }
            // Drawn and settled: the window shows, the icons are a picture, nothing moves.
            const bool settled =
                last && green_share(*shot, box) > 0.5 && pictured(*shot, 100, 50) &&
                std::all_of(shell_parts.begin(), shell_parts.end(), [&](const auto& part) {
                    return same_share(*shot, *last, part) == 1.0;
                });
            last = std::move(shot);
            if (settled) {
                before = last;
            }
            return settled;
        },
        60s, 500ms));
    save(*before, "Before");
    // A host that is never seen may never draw a frame.
    start_background("X11 background window on");

    std::optional<korvel_test::Shot> shot;
    const bool kept = korvel_test::eventually(
        [&] {
            shot = korvel_test::screenshot(d, DefaultRootWindow(d));
            return shot && green_share(*shot, box) > 0.5 &&
                   std::all_of(shell_parts.begin(), shell_parts.end(), [&](const auto& part) {
                       return same_share(*shot, *before, part) > 0.95;
                   });
        },
        kFirstScene, 250ms);
    ASSERT_TRUE(shot);
    save(*shot, "");
    EXPECT_TRUE(kept) << "the scene hides the shell's icons, shelf or the window's frame\n"
                      << log(outputs().front());
    // Where no scene shows, the host draws nothing.
    if (same_share(*shot, *before, {200, 400, 600, 400}) > 0.95) {
        EXPECT_TRUE(korvel_test::eventually(
            [&] { return log(outputs().front()).find(" is covered") != std::string::npos; }, 20s))
            << log(outputs().front());
    }
}

INSTANTIATE_TEST_SUITE_P(
    , OwnDesktopE2e,
    testing::Values(Row{"Enlightenment", "enlightenment_start", "", true, 1, false,
                        "tests/app/background/data/enlightenment-profile.tar.gz"}),
    [](const testing::TestParamInfo<Row>& param) { return std::string(param.param.name); });

// An icon tool with a window per icon (idesk: a small desktop-type window per icon, an
// untyped one per caption) and no window over the monitor: every one of its windows stays
// above the host, shows as it did without the background, and stays above the host when the
// host is raised or lowered by hand.
class IconToolE2e : public WindowManagerE2e {};

TEST_P(IconToolE2e, EveryWindowOfTheIconToolStaysAboveTheScene) {
    Display* d = session_->x().display();
    const auto viewable_children = [&] {
        std::vector<::Window> out;
        for (::Window w : session_->children(DefaultRootWindow(d))) {
            const auto info = session_->x().info(w);
            if (info && info->viewable && info->width > 1 && info->height > 1) {
                out.push_back(w);
            }
        }
        return out;
    };
    // Three icons and their captions.
    ASSERT_TRUE(korvel_test::eventually([&] { return viewable_children().size() >= 6; }, 30s));
    const std::vector<::Window> tool = viewable_children();
    std::optional<korvel_test::Shot> before;
    std::optional<korvel_test::Shot> last;
    ASSERT_TRUE(korvel_test::eventually(
        [&] {
            auto shot = korvel_test::screenshot(d, DefaultRootWindow(d));
            const bool settled =
                shot && last && std::all_of(tool.begin(), tool.end(), [&](::Window w) {
                    return same_share(*shot, *last, session_->box(w)) == 1.0;
                });
            last = std::move(shot);
            if (settled) {
                before = last;
            }
            return settled;
        },
        30s, 500ms));
    start_background();

    ::Window host = 0;
    for (::Window w : session_->children(DefaultRootWindow(d))) {
        const auto info = session_->x().info(w);
        host = info && info->title == "Korvel Drelvane" ? w : host;
    }
    ASSERT_NE(host, 0u);
    const auto all_above = [&] {
        const auto stack = session_->children(DefaultRootWindow(d));
        const auto at = [&](::Window w) { return std::find(stack.begin(), stack.end(), w); };
        return std::all_of(tool.begin(), tool.end(), [&](::Window w) { return at(host) < at(w); });
    };
    std::optional<korvel_test::Shot> shot;
    const bool shown = korvel_test::eventually(
        [&] {
            shot = korvel_test::screenshot(d, DefaultRootWindow(d));
            return shot && all_above() && pictured(*shot, 480, 800) &&
                   std::all_of(tool.begin(), tool.end(), [&](::Window w) {
                       return same_share(*shot, *before, session_->box(w)) > 0.95;
                   });
        },
        kFirstScene, 250ms);
    ASSERT_TRUE(shot);
    save(*shot, "");
    EXPECT_TRUE(shown) << "an icon or a caption is under the scene (or no scene shows)\n"
                       << log(outputs().front());

    XRaiseWindow(d, host);
    XSync(d, False);
    EXPECT_TRUE(korvel_test::eventually(all_above, 10s));
    XLowerWindow(d, host);
    XSync(d, False);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(all_above()) << "lowered by hand, the host went back above an icon";
}

INSTANTIATE_TEST_SUITE_P(
    , IconToolE2e,
    testing::Values(Row{"OpenboxWithIdesk", "openbox --sm-disable", "idesk", false, 1, false,
                        "tests/app/background/data/idesk-profile.tar.gz", "", true}),
    [](const testing::TestParamInfo<Row>& param) { return std::string(param.param.name); });

}  // namespace
