#pragma once

// A window manager or a compositor (or both, or a desktop with its icon view) started on the
// test's own X server (support/private_x_server.h) and waited for: ready once it frames a
// window (a window manager) and owns the screen's compositing-manager selection (a
// compositor). Check `installed` first and skip without the program.

#ifndef _WIN32

#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/real_desktop.h"

namespace korvel_test {

struct DesktopProgram {
    std::string command;      // run through the shell
    bool frames = false;      // a window manager: ready once it has framed a window
    bool composites = false;  // a compositor: ready once it owns _NET_WM_CM_S0
    std::string shows;        // an icon view: ready once a window of this class shows
};

class CompositingDesktop {
  public:
    // The first word of each command, as `command -v` finds it.
    static bool installed(const std::vector<DesktopProgram>& programs, std::string& missing) {
        for (const DesktopProgram& p : programs) {
            const std::string name = p.command.substr(0, p.command.find(' '));
            if (!program_installed(name)) {
                missing = name;
                return false;
            }
        }
        return true;
    }

    // Starts the programs in order, each waited for before the next one starts. With
    // `session_bus` they share one D-Bus session (kwin and mutter want one).
    CompositingDesktop(const std::vector<DesktopProgram>& programs, bool session_bus) {
        if (session_bus) {
            bus_ = std::make_unique<QuietProgram>(
                "dbus-daemon --session --nofork --print-address=3 "
                "3>\"$0\"",
                bus_file());
            for (int i = 0; i < 200 && bus_address_.empty(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                bus_address_ = first_line(bus_file());
            }
            if (bus_address_.empty()) {
                ADD_FAILURE() << "the session bus did not start";
                return;
            }
        }
        for (const DesktopProgram& p : programs) {
            // Their settings and caches go to the test's folder, not the user's.
            std::string env = "env XDG_CONFIG_HOME=\"$0/config\" XDG_CACHE_HOME=\"$0/cache\" ";
            if (!bus_address_.empty()) {
                env += "DBUS_SESSION_BUS_ADDRESS='" + bus_address_ + "' ";
            }
            programs_.push_back(
                std::make_unique<QuietProgram>(env + p.command, folder_.path.string()));
            // Up to thirty seconds: kwin and mutter start slowly on a software renderer.
            if ((p.frames && !wait_framed(probe_display_, 600)) ||
                (p.composites && !wait_composited()) ||
                (!p.shows.empty() && !wait_shown(p.shows))) {
                ADD_FAILURE() << p.command << " did not take the screen";
                return;
            }
        }
        ready_ = true;
    }
    ~CompositingDesktop() {
        // Last started, first ended: an icon view before its window manager.
        while (!programs_.empty()) {
            programs_.pop_back();
        }
        bus_.reset();
        std::error_code ec;
        std::filesystem::remove(bus_file(), ec);
    }
    CompositingDesktop(const CompositingDesktop&) = delete;
    CompositingDesktop& operator=(const CompositingDesktop&) = delete;

    bool ready() const { return ready_; }

  private:
    static std::filesystem::path bus_file() {
        return core::platform::temp_dir() /
               ("korvel_bus_" + std::to_string(core::platform::process_id()));
    }
    static std::string first_line(const std::filesystem::path& path) {
        std::ifstream in(path);
        std::string line;
        std::getline(in, line);
        return in.eof() ? std::string() : line;
    }

    static bool wait_composited() {
        XTestDisplay x;
        Display* d = x.display();
        const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
        const Atom selection = XInternAtom(d, name.c_str(), False);
        for (int i = 0; i < 600; ++i) {
            if (XGetSelectionOwner(d, selection) != None) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // A viewable window of the class as wide as the screen, a child of the root or of a frame.
    static bool wait_shown(const std::string& wanted) {
        XTestDisplay x;
        Display* d = x.display();
        const int width = DisplayWidth(d, DefaultScreen(d));
        const auto shows = [&](::Window w) {
            XWindowAttributes attributes{};
            XClassHint hint{};
            if (XGetWindowAttributes(d, w, &attributes) == 0 ||
                attributes.map_state != IsViewable || attributes.width != width ||
                XGetClassHint(d, w, &hint) == 0) {
                return false;
            }
            const bool same = hint.res_class != nullptr && wanted == hint.res_class;
            XFree(hint.res_name);
            XFree(hint.res_class);
            return same;
        };
        // GTK's start is slow on a loaded machine.
        for (int i = 0; i < 1200; ++i) {
            for (const XWindowInfo& w : x.all_windows()) {
                if (shows(w.id)) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    ScratchFolder folder_{core::platform::temp_dir() /
                          ("korvel_desktop_" + std::to_string(core::platform::process_id()))};
    std::unique_ptr<QuietProgram> bus_;
    XTestDisplay probe_display_;  // open as long as the programs run (see wait_framed)
    std::string bus_address_;
    std::vector<std::unique_ptr<QuietProgram>> programs_;
    bool ready_ = false;
};

}  // namespace korvel_test

#endif
