#pragma once

// An X server of a test's own, so that what the test stacks, clicks and grabs is not shared
// with the other display tests that run on the common screen at the same time.

#ifndef _WIN32

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace korvel_test {

class PrivateXServer {
  public:
    // Starts Xvfb with one 1920 x 1080 screen and points DISPLAY of this process at it.
    // `layout` replaces the screen with its own screens and extension switches.
    explicit PrivateXServer(const std::string& layout = "-screen 0 1920x1080x24") {
        number_file_ = core::platform::temp_dir() /
                       ("korvel_xvfb_" + std::to_string(core::platform::process_id()));
        std::filesystem::remove(number_file_);
        // Xvfb picks a free display and writes its number to the descriptor it is given.
        auto started = core::platform::ChildProcess::spawn(
            "/bin/sh",
            {"-c",
             "exec Xvfb -displayfd 1 " + layout + " -nolisten tcp -noreset > \"$0\" 2>/dev/null",
             number_file_.string()});
        EXPECT_TRUE(started.ok());
        if (!started.ok()) {
            return;
        }
        server_.emplace(std::move(started).value());
        for (int i = 0; i < 1000 && display_.empty(); ++i) {
            std::ifstream in(number_file_);
            std::string number;
            if (std::getline(in, number) && !in.eof()) {
                display_ = ":" + number;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(display_.empty()) << "Xvfb did not start";
        previous_ = core::platform::env_var("DISPLAY");
        core::platform::set_env_var("DISPLAY", display_);
    }
    ~PrivateXServer() {
        if (previous_) {
            core::platform::set_env_var("DISPLAY", *previous_);
        } else {
            core::platform::unset_env_var("DISPLAY");
        }
        if (server_) {
            server_->kill_and_wait();
        }
        std::error_code ec;
        std::filesystem::remove(number_file_, ec);
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // Ends the server at once, as a crash or the end of the session does.
    void kill() {
        if (server_) {
            server_->kill_and_wait();
            server_.reset();
        }
    }

    // ":N", or empty when the server did not start.
    const std::string& display() const { return display_; }

  private:
    std::filesystem::path number_file_;
    std::optional<core::platform::ChildProcess> server_;
    std::string display_;
    std::optional<std::string> previous_;
};

}  // namespace korvel_test

#endif
