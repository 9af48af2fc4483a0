#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_log_capture.h"
// Last: Xlib's macros must not reach the headers above.
#include "engine/x11_test_window.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> read_lines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The program under test, started with its own data directory and output file.
class Drelvane {
  public:
    Drelvane(const fs::path& exe, const fs::path& data_dir, const fs::path& output) {
        std::vector<std::string> env_text;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string(*e).rfind("KORVEL_DATA_DIR=", 0) != 0) {
                env_text.emplace_back(*e);
            }
        }
        env_text.push_back("KORVEL_DATA_DIR=" + data_dir.string());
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
        std::string program = exe.string();
        char* argv[] = {program.data(), nullptr};
        started_ = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) == 0;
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

  private:
    void poll() {
        if (started_ && !status_) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
            }
        }
    }

    pid_t pid_ = 0;
    bool started_ = false;
    std::optional<int> status_;
};

TEST(DrelvaneE2e, OpensItsWindowAndClosingItEndsCleanly) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    }
    const fs::path exe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";
    ASSERT_TRUE(fs::exists(exe)) << exe;
    const fs::path data_dir =
        fs::temp_directory_path() / ("drelvane_e2e_" + std::to_string(getpid()));
    fs::remove_all(data_dir);
    fs::create_directories(data_dir);
    const fs::path output = data_dir / "stdout.txt";

    korvel_test::XTestDisplay x;
    ASSERT_TRUE(x) << "cannot open the display";
    std::optional<int> exit_code;
    {
        Drelvane program(exe, data_dir, output);
        ASSERT_TRUE(program.started());
        const auto pid = static_cast<std::uint32_t>(program.pid());
        const auto window = x.wait_for([&](const korvel_test::XWindowInfo& w) {
            return w.viewable && w.pid == pid && w.title == "Korvel";
        });
        ASSERT_TRUE(window.has_value()) << "no window of drelvane appeared; its output:\n"
                                        << testing::PrintToString(read_lines(output));
        EXPECT_EQ(window->width, 1280);
        EXPECT_EQ(window->height, 720);
        x.request_close(window->id);
        exit_code = program.wait_exit(std::chrono::seconds(30));
    }
    ASSERT_TRUE(exit_code.has_value()) << "drelvane did not exit after its window was closed";
    EXPECT_EQ(*exit_code, 0);

    const auto log = read_lines(data_dir / "log.txt");
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.front().find(" Log initialized at: "), std::string::npos) << log.front();
    EXPECT_TRUE(korvel_test::LogCapture::lines_in_order(
        log, {"Main thread: Shutdown signal received.", "Render thread joined.",
              "Update thread joined.", "Execution ended."}));
    fs::remove_all(data_dir);
}

}  // namespace
