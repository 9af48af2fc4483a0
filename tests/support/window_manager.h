#pragma once

// A real window manager (openbox) and icon view (pcmanfm's desktop) on the test's X server,
// for the tests of the desktop background as a user's desktop has it.

#ifndef _WIN32

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/child_process.h"
// Last: Xlib's macros must not reach the headers above.
#include "support/x11_test_window.h"

namespace korvel_test {

// Whether `program` is an executable on the search path.
inline bool installed(std::string_view program) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::filesystem::path dir(std::string(rest.substr(0, colon)));
        if (!dir.empty() && ::access((dir / program).c_str(), X_OK) == 0) {
            return true;
        }
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return false;
}

// A program started on the test's display through the shell, with its chatter dropped; ended
// (killed) with this object.
class DesktopProgram {
  public:
    explicit DesktopProgram(const std::string& command) {
        auto started = core::platform::ChildProcess::spawn(
            "/bin/sh", {"-c", "exec " + command + " >/dev/null 2>&1"});
        if (started.ok()) {
            process_.emplace(std::move(started).value());
        }
    }
    ~DesktopProgram() {
        if (process_) {
            process_->kill_and_wait();
        }
    }
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;

    bool started() const { return process_.has_value(); }

  private:
    std::optional<core::platform::ChildProcess> process_;
};

// openbox managing the display; ready once it has framed a window of the test's. (It names
// itself on the root window before it handles the first map requests.)
class Openbox {
  public:
    Openbox() : program_("openbox --sm-disable") {
        XTestDisplay x;
        Display* d = x.display();
        const ::Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
        XMapWindow(d, probe);
        XSync(d, False);
        for (int i = 0; i < 400 && !ready_; ++i) {
            ::Window root = 0;
            ::Window parent = 0;
            ::Window* children = nullptr;
            unsigned count = 0;
            if (XQueryTree(d, probe, &root, &parent, &children, &count) != 0) {
                ready_ = parent != root;
                if (children != nullptr) {
                    XFree(children);
                }
            }
            if (!ready_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        XDestroyWindow(d, probe);
        XSync(d, False);
    }
    bool ready() const { return ready_; }

  private:
    DesktopProgram program_;
    bool ready_ = false;
};

// pcmanfm's desktop: an opaque window of the desktop type over the whole screen, with its
// settings in `home`.
class PcmanfmDesktop {
  public:
    explicit PcmanfmDesktop(const std::filesystem::path& home)
        : program_("env HOME='" + home.string() + "' XDG_CONFIG_HOME='" +
                   (home / ".config").string() + "' pcmanfm --desktop") {
        XTestDisplay x;
        shown_ = x.wait_for([&](const XWindowInfo& w) {
                      return w.viewable && w.width >= 640 && class_name(x, w.id) == "Pcmanfm";
                  }).has_value();
    }
    bool shown() const { return shown_; }

  private:
    static std::string class_name(const XTestDisplay& x, ::Window id) {
        XClassHint hint{};
        if (XGetClassHint(x.display(), id, &hint) == 0) {
            return {};
        }
        std::string name = hint.res_class != nullptr ? hint.res_class : "";
        XFree(hint.res_name);
        XFree(hint.res_class);
        return name;
    }

    DesktopProgram program_;
    bool shown_ = false;
};

}  // namespace korvel_test

#endif
