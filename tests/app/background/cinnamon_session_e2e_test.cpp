// The desktop background in Cinnamon's own session, as a login starts it: cinnamon-session with
// the Cinnamon shell (muffin inside it) and nemo's desktop showing files of ~/Desktop. nemo's
// icons and captions must show over the scene, and its desktop menu open, whether the
// background starts after nemo's desktop or before it, and after nemo's desktop restarts while
// the background runs; Cinnamon's panel and the windows stay above the scene. nemo refuses to
// run as root, so the session runs as an ordinary user, made when missing. One session serves
// every case: it takes the better part of a minute to settle. The root grabs are saved under
// the build tree as PNG.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/run_program.h"
#include "support/drelvane_process.h"
#include "support/drelvane_run.h"
#include "support/private_x_server.h"
#include "support/x11_screenshot.h"
// Last: Xlib's macros must not reach the headers above.
#include "support/eventually.h"
#include "support/real_desktop.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvel_test::QuietProgram;

const fs::path kExe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";
constexpr const char* kUser = "korvel-desktop";

bool run(const std::string& program, const std::vector<fs::path>& args) {
    const auto ran = core::platform::run_program(program, args);
    return ran.ok() && ran->exit_code == 0;
}

// nemo's desktop window as it paints itself: 0xAARRGGBB, transparent where no icon is.
struct Painted {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};

// How much of nemo's icons and captions the screen shows: of the opaque, light pixels nemo
// paints in the icons' corner, the share the root shows unchanged. None when nemo paints none.
std::optional<double> icons_share(const korvel_test::Shot& shot, const Painted& nemo) {
    std::size_t painted = 0;
    std::size_t shown = 0;
    for (int y = 0; y < 600 && y < nemo.height && y < shot.height; ++y) {
        for (int x = 0; x < 400 && x < nemo.width && x < shot.width; ++x) {
            const std::uint32_t p = nemo.argb[static_cast<std::size_t>(y * nemo.width + x)];
            const int c[3] = {int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff)};
            if ((p >> 24) != 0xff || std::max({c[0], c[1], c[2]}) < 160) {
                continue;
            }
            ++painted;
            bool same = true;
            for (int i = 0; i < 3; ++i) {
                same = same && std::abs(int(shot.at(x, y, i)) - c[i]) <= 16;
            }
            shown += same;
        }
    }
    if (painted < 300) {
        return std::nullopt;
    }
    return double(shown) / double(painted);
}

// Whether the box around (cx, cy) shows a picture, not the flat wallpaper colour.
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

// The share of the strip of Cinnamon's panel (left of its clock) that looks as in `reference`.
double panel_share(const korvel_test::Shot& shot, const korvel_test::Shot& reference) {
    std::size_t same = 0;
    std::size_t all = 0;
    for (int y = shot.height - 28; y < shot.height - 4; y += 4) {
        for (int x = 400; x < 1500; x += 4) {
            bool near = true;
            for (int c = 0; c < 3; ++c) {
                near = near && std::abs(int(shot.at(x, y, c)) - int(reference.at(x, y, c))) <= 8;
            }
            same += near;
            ++all;
        }
    }
    return double(same) / double(all);
}

double green_share(const korvel_test::Shot& shot, int bx, int by, int bw, int bh) {
    std::size_t green = 0;
    std::size_t all = 0;
    for (int y = by; y < by + bh; y += 2) {
        for (int x = bx; x < bx + bw; x += 2) {
            green += shot.at(x, y, 0) == 0 && shot.at(x, y, 1) == 255 && shot.at(x, y, 2) == 0;
            ++all;
        }
    }
    return double(green) / double(all);
}

class CinnamonSessionE2e : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* program : {"cinnamon-session", "cinnamon", "nemo-desktop", "runuser"}) {
            if (!korvel_test::program_installed(program)) {
                GTEST_SKIP() << program << " is not installed (tools/setup.sh installs Cinnamon)";
            }
        }
        as_root_ = ::geteuid() == 0;
        if (as_root_ && !run("id", {"-u", kUser})) {
            ASSERT_TRUE(run("useradd", {"--system", "--no-create-home", "--home-dir",
                                        "/nonexistent", "--shell", "/usr/sbin/nologin", kUser}))
                << "cannot make the user " << kUser;
        }
        dir_ = fs::temp_directory_path() / ("drelvane_cinnamon_e2e_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(home() / "Desktop");
        fs::create_directories(home() / "run");
        for (const char* name : {"notes.txt", "plans.txt", "photos.txt"}) {
            korvel_test::write_all(home() / "Desktop" / name, "text\n");
        }
        // The session's environment, as a display manager gives it; the compositor's wallpaper
        // a flat colour, which the scene does not have.
        const std::string env =
            "env -i DISPLAY=" + server_.display() + " HOME=" + home().string() + " USER=" + kUser +
            " LOGNAME=" + kUser +
            " PATH=/usr/local/bin:/usr/bin:/bin XDG_RUNTIME_DIR=" + (home() / "run").string() +
            " XDG_SESSION_TYPE=x11 XDG_SESSION_DESKTOP=cinnamon"
            " DESKTOP_SESSION=cinnamon XDG_CURRENT_DESKTOP=X-Cinnamon GVFS_DISABLE_FUSE=1";
        korvel_test::write_all(
            dir_ / "session.sh",
            // The session's programs share the session id of this shell, which TearDown ends.
            "echo $$ > \"" + home().string() + "/session.id\"\nexec " + env +
                " dbus-run-session -- sh -c '"
                "gsettings set org.cinnamon.desktop.background picture-options none; "
                "gsettings set org.cinnamon.desktop.background primary-color \"#3366cc\"; "
                "echo \"$DBUS_SESSION_BUS_ADDRESS\" > \"$HOME/bus\"; exec cinnamon-session'\n");
        korvel_test::write_all(dir_ / "nemo.sh",
                               "exec " + env + " DBUS_SESSION_BUS_ADDRESS=\"$(cat \"" +
                                   home().string() + "/bus\")\" nemo-desktop \"$@\" >> \"" +
                                   home().string() + "/nemo.out\" 2>&1\n");
        fs::permissions(home() / "run", fs::perms::owner_all);
        fs::create_directories(data());
        korvel_test::write_all(data() / "settings.txt",
                               "motion=0.1\nrender_scale=0.25\nframe_rate=30\n");
        // No indexing of the test's files (where installed), for the machine's sake.
        fs::create_directories(home() / ".config" / "autostart");
        korvel_test::write_all(home() / ".config" / "autostart" / "tracker-miner-fs-3.desktop",
                               "[Desktop Entry]\nType=Application\nName=Tracker\nHidden=true\n");
        if (as_root_) {
            ASSERT_TRUE(run("chown", {"-R", std::string(kUser) + ":", home()}));
        }
        session_.emplace(as_user("setsid -w sh \"$0\""), (dir_ / "session.sh").string());

        // Settled: nemo's icons and Cinnamon's panel drawn.
        std::optional<korvel_test::Shot> shot;
        ASSERT_TRUE(korvel_test::eventually(
            [&] {
                const auto nemo = painted_nemo();
                shot = grab();
                if (!nemo || !shot) {
                    return false;
                }
                const auto icons = icons_share(*shot, *nemo);
                const bool panel = shot->at(900, shot->height - 15, 0) != 0x33;
                return icons && *icons > 0.9 && panel;
            },
            120s, 500ms))
            << "Cinnamon's session did not show nemo's icons and its panel";
        reference_ = shot;
        save(*shot, "Settled");
    }
    void TearDown() override {
        background_.reset();
        nemo_.reset();
        // The session's own services (its bus, dconf, gvfs, the keyring) outlive the display:
        // they end with the session, as the user ends them.
        const std::string id = korvel_test::read_all(home() / "session.id");
        if (id.find_first_of("0123456789") != std::string::npos) {
            (void)run("/bin/sh",
                      {"-c", as_user("pkill -KILL -s \"$0\""), id.substr(0, id.find('\n'))});
        }
        session_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path home() const { return dir_ / "home"; }
    fs::path data() const { return dir_ / "data"; }
    std::string log() const { return korvel_test::read_all(data() / "background_screen.txt"); }

    // A shell command line run as the session's user.
    std::string as_user(const std::string& command) const {
        return as_root_ ? std::string("runuser -u ") + kUser + " -- " + command : command;
    }

    std::optional<korvel_test::Shot> grab() const {
        return korvel_test::screenshot(x_.display(), DefaultRootWindow(x_.display()));
    }
    void save(const korvel_test::Shot& shot, const std::string& what) const {
        const fs::path out = fs::path(KORVEL_BINARY_DIR) / "window_managers";
        fs::create_directories(out);
        EXPECT_TRUE(shot.save_png(out / ("CinnamonSession" + what + ".png")));
    }

    // nemo's desktop window, when it is mapped.
    ::Window nemo_window() const {
        Display* d = x_.display();
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        ::Window found = 0;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0) {
            return 0;
        }
        for (unsigned i = 0; i < count && found == 0; ++i) {
            XWindowAttributes a{};
            XClassHint hint{};
            if (XGetWindowAttributes(d, children[i], &a) == 0 || a.map_state != IsViewable ||
                a.width < 1920 || XGetClassHint(d, children[i], &hint) == 0) {
                continue;
            }
            if (hint.res_class != nullptr && std::string(hint.res_class) == "Nemo-desktop") {
                found = children[i];
            }
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        if (children != nullptr) {
            XFree(children);
        }
        return found;
    }

    std::optional<Painted> painted_nemo() const {
        const ::Window window = nemo_window();
        if (window == 0) {
            return std::nullopt;
        }
        XWindowAttributes a{};
        XGetWindowAttributes(x_.display(), window, &a);
        XImage* image = XGetImage(x_.display(), window, 0, 0, static_cast<unsigned>(a.width),
                                  static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
        if (image == nullptr) {
            return std::nullopt;
        }
        Painted painted{a.width, a.height, {}};
        painted.argb.reserve(static_cast<std::size_t>(a.width) * a.height);
        for (int y = 0; y < a.height; ++y) {
            for (int x = 0; x < a.width; ++x) {
                painted.argb.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)));
            }
        }
        XDestroyImage(image);
        return painted;
    }

    // `settled`: once this run's first frame is out.
    void start_background(bool settled = true) {
        // The last run's log would say it at once.
        std::error_code ec;
        fs::remove(data() / "background_screen.txt", ec);
        background_.emplace(
            kExe, data(), dir_ / "background.out", std::vector<std::string>{"--background"},
            std::vector<std::string>{"XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                     "KORVEL_HEADLESS=1",
                                     "SPDLOG_LEVEL=info,drelvane::background::linux=debug"});
        if (settled) {
            ASSERT_TRUE(korvel_test::eventually(
                [&] { return log().find("FPS: ") != std::string::npos; }, 60s))
                << log();
        }
    }
    void stop_background() {
        background_.reset();
        // Its host ends with it, and takes its window along.
        ASSERT_TRUE(korvel_test::eventually(
            [&] {
                for (const korvel_test::XWindowInfo& w : x_.all_windows()) {
                    if (w.title == "Korvel Drelvane") {
                        return false;
                    }
                }
                return true;
            },
            20s));
    }

    // nemo's desktop ends, as `nemo-desktop --quit` ends it.
    void quit_nemo() {
        ASSERT_TRUE(run("/bin/sh", {"-c", as_user("sh \"$0\" --quit"), dir_ / "nemo.sh"}));
        ASSERT_TRUE(korvel_test::eventually([&] { return nemo_window() == 0; }, 20s));
    }
    void start_nemo() {
        nemo_.reset();
        nemo_.emplace(as_user("sh \"$0\""), (dir_ / "nemo.sh").string());
    }

    // The scene under nemo's icons and captions, Cinnamon's panel as before, and nemo's
    // desktop menu on a press on the bare desktop.
    void expect_scene_under_the_icons(const std::string& what) {
        SCOPED_TRACE(what);
        std::optional<korvel_test::Shot> shot;
        std::optional<double> icons;
        double panel = 0.0;
        bool scene = false;
        bool mapped = false;
        const bool shown = korvel_test::eventually(
            [&] {
                const auto nemo = painted_nemo();
                shot = grab();
                mapped = nemo.has_value();
                if (!nemo || !shot) {
                    return false;
                }
                icons = icons_share(*shot, *nemo);
                panel = panel_share(*shot, *reference_);
                scene = pictured(*shot, 960, 450) && pictured(*shot, 1500, 700);
                return icons && *icons > 0.9 && panel > 0.95 && scene;
            },
            30s, 250ms);
        ASSERT_TRUE(shot) << "no root grab";
        save(*shot, what);
        EXPECT_TRUE(shown) << "nemo's desktop window mapped: " << mapped
                           << ", icons shown: " << (icons ? *icons : -1.0)
                           << ", panel unchanged: " << panel << ", scene: " << scene << "\n"
                           << log() << "\n"
                           << korvel_test::read_all(home() / "nemo.out");

        ASSERT_TRUE(run("xdotool", {"mousemove", "960", "450", "click", "3"}));
        EXPECT_TRUE(korvel_test::eventually([&] { return menu_shown(); }, 10s))
            << "nemo's desktop menu did not open";
        ASSERT_TRUE(run("xdotool", {"key", "Escape"}));
        EXPECT_TRUE(korvel_test::eventually([&] { return !menu_shown(); }, 10s));
    }

    bool menu_shown() const {
        Display* d = x_.display();
        const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
        const Atom popup = XInternAtom(d, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        bool shown = false;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0) {
            return false;
        }
        for (unsigned i = 0; i < count && !shown; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(d, children[i], &a) == 0 || a.map_state != IsViewable) {
                continue;
            }
            Atom actual = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, children[i], type, 0, 8, False, XA_ATOM, &actual, &format,
                                   &items, &after, &data) == Success &&
                data != nullptr) {
                for (unsigned long k = 0; k < items; ++k) {
                    shown = shown || reinterpret_cast<Atom*>(data)[k] == popup;
                }
                XFree(data);
            }
        }
        if (children != nullptr) {
            XFree(children);
        }
        return shown;
    }

    bool as_root_ = false;
    fs::path dir_;
    korvel_test::PrivateXServer server_;  // before every program and connection
    korvel_test::XTestDisplay x_;
    std::optional<QuietProgram> session_;
    std::optional<QuietProgram> nemo_;
    std::optional<korvel_test::Drelvane> background_;
    std::optional<korvel_test::Shot> reference_;
};

TEST_F(CinnamonSessionE2e, NemosIconsShowOverTheSceneInEitherOrderAndAfterNemoRestarts) {
    // The background started in a session whose desktop is up.
    start_background();
    expect_scene_under_the_icons("AfterNemo");

    // nemo's desktop restarts while the background draws.
    quit_nemo();
    start_nemo();
    expect_scene_under_the_icons("NemoRestarted");

    // The background starts first, as at login.
    stop_background();
    quit_nemo();
    start_background();
    if (nemo_window() != 0) {
        quit_nemo();  // the session brought it back first
    }
    start_nemo();
    expect_scene_under_the_icons("BeforeNemo");

    // Both start together, as at login: nemo's desktop maps while the background's window
    // settles below it, at a moment that differs with the machine's load.
    for (const auto after : {0ms, 100ms, 150ms, 200ms}) {
        stop_background();
        if (nemo_window() != 0) {
            quit_nemo();
        }
        start_background(false);
        std::this_thread::sleep_for(after);
        start_nemo();
        expect_scene_under_the_icons("Together" + std::to_string(after.count()) + "ms");
    }

    // A window opened now shows above the scene.
    QuietProgram xlogo("xlogo -geometry 400x300+1300+200 -bg '#00ff00' -fg '#0000ff'");
    std::optional<korvel_test::Shot> shot;
    EXPECT_TRUE(korvel_test::eventually(
        [&] {
            shot = grab();
            return shot && green_share(*shot, 1350, 250, 300, 200) > 0.5;
        },
        30s, 250ms))
        << "no xlogo window above the scene";
    if (shot) {
        save(*shot, "Window");
    }
}

}  // namespace
