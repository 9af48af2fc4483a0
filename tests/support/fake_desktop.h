/*
 * Runs a helper process whose window stands in for the desktop's icons while the object lives. The
 * constructor returns only after its search for a viewable window with the expected title has
 * ended, so a test can use window() at once.
 */
#pragma once

// support/programs/fake_desktop.cpp, started for a test: the desktop's icon window on X11.

#ifndef _WIN32

#include <gtest/gtest.h>

#include <optional>

#include "support/x11_test_window.h"
#include "platform/child_process.h"
#include "platform/executable_path.h"

namespace korvel_test {

// Its icons: squares of this size at (32, 32 + i * 128), i < 3.
inline constexpr int kFakeIconSize = 64;

class FakeDesktop {
  public:
    FakeDesktop() {
        const auto exe = core::platform::executable_path();
        auto started =
            core::platform::ChildProcess::spawn(exe->parent_path() / "korvel_fake_desktop", {});
        EXPECT_TRUE(started.ok());
        if (started.ok()) {
            process_.emplace(std::move(started).value());
        }
        XTestDisplay x;
        if (const auto found = x.wait_for(
                [](const XWindowInfo& w) { return w.viewable && w.title == "Desktop Icons"; })) {
            window_ = found->id;
        }
        // window_ is still 0 when nothing matched; the expectation marks the test failed but lets
        // it go on.
        EXPECT_NE(window_, 0u) << "the fake desktop's icon window did not show";
    }
    // Ends the helper in two steps: its input is closed, and it is killed only if five seconds
    // pass without an exit.
    ~FakeDesktop() {
        if (process_) {
            process_->close_input();
            if (!process_->wait_for(std::chrono::seconds(5))) {
                process_->kill_and_wait();
            }
        }
    }
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;

    ::Window window() const { return window_; }

  private:
    std::optional<core::platform::ChildProcess> process_;
    ::Window window_ = 0;
};

}  // namespace korvel_test

#endif
