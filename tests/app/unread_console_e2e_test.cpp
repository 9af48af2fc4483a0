// Runs of the built drelvane whose standard output and error are a pipe that is full and never
// read, as under `drelvane | less` left on its first page: the console is best effort, so the
// run goes on, logs to its file and ends as it would anywhere else.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "support/scratch_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kExe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";

// A pipe whose reader holds it open and takes nothing, full from the start.
class FullPipe {
  public:
    FullPipe() {
        if (::pipe2(ends_, O_CLOEXEC) != 0) {
            ends_[0] = ends_[1] = -1;
            return;
        }
        // The flag is on the pipe itself, so it is taken off before anyone else shares it.
        ::fcntl(ends_[1], F_SETFL, O_NONBLOCK);
        const std::string block(4096, 'x');
        while (::write(ends_[1], block.data(), block.size()) > 0) {
        }
        ::fcntl(ends_[1], F_SETFL, 0);
    }
    ~FullPipe() {
        for (const int fd : ends_) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    FullPipe(const FullPipe&) = delete;
    FullPipe& operator=(const FullPipe&) = delete;

    bool ok() const { return ends_[1] >= 0; }
    int write_end() const { return ends_[1]; }

  private:
    int ends_[2];
};

// The program with both standard output and error on `pipe`.
class PipedRun {
  public:
    PipedRun(const fs::path& data, const FullPipe& pipe, std::vector<std::string> args) {
        std::vector<std::string> env_text{"KORVEL_DATA_DIR=" + data.string()};
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string(*e).rfind("KORVEL_DATA_DIR=", 0) != 0) {
                env_text.emplace_back(*e);
            }
        }
        std::vector<char*> envp;
        for (auto& text : env_text) {
            envp.push_back(text.data());
        }
        envp.push_back(nullptr);
        std::string program = kExe.string();
        std::vector<char*> argv{program.data()};
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe.write_end(), 1);
        posix_spawn_file_actions_adddup2(&actions, pipe.write_end(), 2);
        started_ =
            posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~PipedRun() {
        if (started_ && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PipedRun(const PipedRun&) = delete;
    PipedRun& operator=(const PipedRun&) = delete;

    bool started() const { return started_; }
    pid_t pid() const { return pid_; }

    // The exit code once the process ended within `limit`; none while it runs or when a
    // signal ended it.
    std::optional<int> wait_exit(std::chrono::seconds limit) {
        (void)korvel_test::eventually(
            [&] {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    status_ = status;
                }
                return status_.has_value();
            },
            limit, 20ms);
        if (!status_ || !WIFEXITED(*status_)) {
            return std::nullopt;
        }
        return WEXITSTATUS(*status_);
    }

  private:
    pid_t pid_ = 0;
    bool started_ = false;
    std::optional<int> status_;
};

class UnreadConsoleE2e : public korvel_test::ScratchDirTest {
  protected:
    UnreadConsoleE2e() : ScratchDirTest("drelvane_unread_console_e2e_") {}

    void SetUp() override {
        ScratchDirTest::SetUp();
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X display (xvfb-run)";
        }
        ASSERT_TRUE(fs::exists(kExe)) << kExe;
    }
};

// The picker draws frames (its log shows their rate) and ends on a request to end; the capture
// tool takes its shot and ends by itself.
TEST_F(UnreadConsoleE2e, ARunGoesOnAndEndsWhileNobodyReadsItsConsole) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* running;  // in the log once it is under way; null: it ends by itself
    } roles[] = {
        {"picker", {}, "FPS: "},
        {"screenshot",
         {"--screenshot", "--only", "fire", "--screenshot-size", "320x180", "--screenshot-warmup",
          "0", "--output-dir", (dir_ / "shots").string()},
         nullptr},
    };
    for (const auto& role : roles) {
        SCOPED_TRACE(role.name);
        const fs::path data = dir_ / role.name;
        fs::create_directories(data);
        FullPipe pipe;
        ASSERT_TRUE(pipe.ok());
        PipedRun run(data, pipe, role.args);
        ASSERT_TRUE(run.started());
        if (role.running != nullptr) {
            ASSERT_TRUE(korvel_test::eventually(
                [&] { return read(data / "log.txt").find(role.running) != std::string::npos; },
                180s))
                << read(data / "log.txt");
            ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
        }
        EXPECT_EQ(run.wait_exit(180s), 0) << read(data / "log.txt");
        const std::string log = read(data / "log.txt");
        EXPECT_NE(log.find("Execution ended."), std::string::npos) << log;
    }
}

}  // namespace
