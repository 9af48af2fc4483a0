#pragma once

// A real window manager (openbox) and a real icon view (pcmanfm's desktop), started on the
// test's own X server (support/private_x_server.h). Both hold the pointer after a press, as
// the fake desktop never does. Check `installed` first and skip without them.

#ifndef _WIN32

#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/child_process.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/run_program.h"
#include "support/x11_test_window.h"

namespace korvel_test {

inline bool program_installed(const std::string& name) {
    const auto found = core::platform::run_program("/bin/sh", {"-c", "command -v \"$0\"", name});
    return found.ok() && found->exit_code == 0;
}

// A folder of its own, removed again at the end.
struct ScratchFolder {
    explicit ScratchFolder(std::filesystem::path where) : path(std::move(where)) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::filesystem::path path;
};

// A program run through the shell with its messages dropped; killed at the end.
class QuietProgram {
  public:
    explicit QuietProgram(const std::string& command, const std::string& arg = {}) {
        auto started = core::platform::ChildProcess::spawn(
            "/bin/sh", {"-c", "exec " + command + " >/dev/null 2>&1", arg});
        EXPECT_TRUE(started.ok()) << command;
        if (started.ok()) {
            process_.emplace(std::move(started).value());
        }
    }
    ~QuietProgram() {
        if (process_) {
            process_->kill_and_wait();
        }
    }
    QuietProgram(const QuietProgram&) = delete;
    QuietProgram& operator=(const QuietProgram&) = delete;

  private:
    std::optional<core::platform::ChildProcess> process_;
};

// openbox managing the display; ready once it has framed a window of the test's. (It names
// itself on the root window before it handles the first map requests.)
class Openbox {
  public:
    static bool installed() { return program_installed("openbox"); }

    Openbox() : program_("openbox --sm-disable"), ready_(wait_framed(probe_display_, 400)) {
        EXPECT_TRUE(ready_) << "openbox did not take the screen";
    }

    bool ready() const { return ready_; }

  private:
    XTestDisplay probe_display_;  // first: open as long as openbox runs (see wait_framed)
    QuietProgram program_;
    bool ready_ = false;
};

// pcmanfm's desktop: a screen-sized window of the desktop type, painted opaque. Its settings
// and its single-instance socket go to a folder of its own: the socket is named after the
// display number alone, and one left behind by another test's pcmanfm on a reused number
// must not catch this one.
class PcmanfmDesktop {
  public:
    static bool installed() { return program_installed("pcmanfm"); }

    PcmanfmDesktop()
        : folder_(core::platform::temp_dir() /
                  ("korvel_pcmanfm_" + std::to_string(core::platform::process_id()))),
          program_("env XDG_CONFIG_HOME=\"$0\" XDG_RUNTIME_DIR=\"$0\" pcmanfm --desktop",
                   folder_.path.string()) {
        XTestDisplay x;
        const int width = DisplayWidth(x.display(), DefaultScreen(x.display()));
        const auto desktop = [&](const XWindowInfo& w) {
            return w.viewable && w.title == "pcmanfm" && w.width == width;
        };
        // GTK's start is slow on a loaded machine: a minute at most.
        std::optional<XWindowInfo> found;
        for (int i = 0; i < 3 && !found; ++i) {
            found = x.wait_for(desktop);
        }
        EXPECT_TRUE(found) << "pcmanfm's desktop did not show";
        if (found) {
            window_ = found->id;
        }
    }
    PcmanfmDesktop(const PcmanfmDesktop&) = delete;
    PcmanfmDesktop& operator=(const PcmanfmDesktop&) = delete;

    ::Window window() const { return window_; }
    bool shown() const { return window_ != 0; }

  private:
    ScratchFolder folder_;  // first: the program goes before its folder
    QuietProgram program_;
    ::Window window_ = 0;
};

}  // namespace korvel_test

#endif
