#pragma once

// The built drelvane, started by an end-to-end test with its own data directory.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace korvel_test {

// The program under test, started with its own data directory, output file and arguments.
// `env` holds "NAME=value" entries that replace or add to the test's own environment, and
// bare "NAME" entries that remove NAME from it; the descriptors in `closed` (0, 1, 2) are
// closed in the program, as a shell's `<&-` does.
class Drelvane {
  public:
    Drelvane(const std::filesystem::path& exe, const std::filesystem::path& data_dir,
             const std::filesystem::path& output, std::vector<std::string> args = {},
             std::vector<std::string> env = {}, const std::vector<int>& closed = {}) {
        env.push_back("KORVEL_DATA_DIR=" + data_dir.string());
        const auto replaced = [&](const std::string& entry) {
            for (const std::string& own : env) {
                const std::string name = own.substr(0, own.find('=')) + '=';
                if (entry.rfind(name, 0) == 0) {
                    return true;
                }
            }
            return false;
        };
        std::vector<std::string> env_text;
        for (char** e = environ; *e != nullptr; ++e) {
            if (!replaced(*e)) {
                env_text.emplace_back(*e);
            }
        }
        for (const std::string& own : env) {
            if (own.find('=') != std::string::npos) {
                env_text.push_back(own);
            }
        }
        std::vector<char*> envp;
        for (auto& text : env_text) {
            envp.push_back(text.data());
        }
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = output.string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        for (const int fd : closed) {
            posix_spawn_file_actions_addclose(&actions, fd);
        }
        std::string program = exe.string();
        std::vector<char*> argv{program.data()};
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        started_ =
            posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Drelvane() {
        if (running()) {
            kill(pid_, SIGKILL);
            wait_exit(std::chrono::seconds(10));
        }
    }
    Drelvane(const Drelvane&) = delete;
    Drelvane& operator=(const Drelvane&) = delete;

    bool started() const { return started_; }
    pid_t pid() const { return pid_; }
    bool running() {
        poll();
        return started_ && !status_;
    }

    // The exit code once the process ended within `limit`; none when it is still running or
    // did not exit normally.
    std::optional<int> wait_exit(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!status_ || !WIFEXITED(*status_)) {
            return std::nullopt;
        }
        return WEXITSTATUS(*status_);
    }

    // For a failure message: the exit status or the signal that ended it.
    std::string how_it_ended() {
        poll();
        if (!status_) {
            return "still running";
        }
        if (WIFSIGNALED(*status_)) {
            return "killed by signal " + std::to_string(WTERMSIG(*status_)) +
                   (WCOREDUMP(*status_) ? " (core dumped)" : "");
        }
        return "exit code " + std::to_string(WEXITSTATUS(*status_));
    }

    // The most memory the process ever held resident, once it has ended.
    std::optional<std::size_t> peak_resident_bytes() const { return peak_resident_; }

  private:
    void poll() {
        if (started_ && !status_) {
            int status = 0;
            rusage usage{};
            if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
                status_ = status;
                peak_resident_ = static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // in KiB
            }
        }
    }

    pid_t pid_ = 0;
    bool started_ = false;
    std::optional<int> status_;
    std::optional<std::size_t> peak_resident_;
};

}  // namespace korvel_test
