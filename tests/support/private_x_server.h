#pragma once

// An X server of the test's own (Xvfb) for tests that move the X pointer: on the screen that
// parallel display tests share, their windows could lie over the one being clicked. DISPLAY
// names the private server while the object lives; its windows see only this test's input.
#ifndef _WIN32

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/context_fixture.h"

extern char** environ;

namespace korvel::testing {

class PrivateXServer {
  public:
    // Starts Xvfb with one screen of that size and waits until it takes connections.
    explicit PrivateXServer(const std::string& screen = "1920x1080x24") {
        int ready[2];
        if (pipe(ready) != 0) {
            return;
        }
        const std::string fd = std::to_string(ready[1]);
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd,    "-screen", "0",
                                         screen, "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, ready[0]);
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        if (spawned != 0) {
            close(ready[0]);
            return;
        }
        pid_ = pid;
        // The server writes its display number once it listens.
        std::string number;
        char c = 0;
        while (read(ready[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(ready[0]);
        if (!number.empty()) {
            display_ = ":" + number;
            env_ = std::make_unique<ScopedEnv>("DISPLAY", *display_);
        }
    }
    ~PrivateXServer() {
        env_.reset();
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // ":N" once the server runs.
    const std::optional<std::string>& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::optional<std::string> display_;
    std::unique_ptr<ScopedEnv> env_;
};

}  // namespace korvel::testing

#endif
