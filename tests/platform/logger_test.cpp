#include "platform/logger.h"

#include "platform/environment.h"
#include "platform/log_file.h"
#include "platform/path_text.h"
#include "support/fresh_process.h"
#include "util/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using core::platform::path_to_utf8;
using core::platform::set_env_var;
using core::platform::unset_env_var;
using korvel_test::count_containing;
using korvel_test::read_lines;
using korvel_test::read_text;
using korvel_test::write_text;

// Sends standard output to `file`. Windows writes the console through its own handle, which
// this does not reach, so there the output is left alone.
void capture_stdout([[maybe_unused]] const fs::path& file) {
#if !defined(_WIN32)
    std::fflush(stdout);
    if (!std::freopen(path_to_utf8(file).c_str(), "w", stdout)) {
        std::exit(4);
    }
#endif
}

class Logger : public korvel_test::FreshProcessTest {
  protected:
    void SetUp() override {
        FreshProcessTest::SetUp();
        data_ = scratch() / "data";
    }

    // The child's environment: the data directory and nothing inherited that changes the log.
    void use_data_dir(const fs::path& dir) const {
        set_env_var("KORVEL_DATA_DIR", path_to_utf8(dir));
        unset_env_var("SPDLOG_LEVEL");
        unset_env_var("NO_COLOR");
    }

    fs::path data_;
};

TEST_F(Logger, StartsANewLogInTheDataDirectory) {
    fs::create_directories(data_);
    write_text(data_ / "log.txt", "line of the previous run\n");
    KORVEL_IN_FRESH_PROCESS([&] {
        use_data_dir(data_);
        auto guard = core::platform::init_logger("log.txt");
        if (!guard || !guard->has_file()) {
            std::exit(3);
        }
        KLOG_INFO("core::test", "hello {}", 42);
        guard.reset();
    }());
    const std::string log_path = path_to_utf8(data_ / "log.txt");
    const auto lines = read_lines(data_ / "log.txt");
    const std::string all = read_text(data_ / "log.txt");
    EXPECT_EQ(count_containing(lines, "line of the previous run"), 0) << all;
    EXPECT_EQ(count_containing(lines, "Log initialized at: " + log_path), 1) << all;
    // Logged before any logger was installed, so nowhere to be seen.
    EXPECT_EQ(count_containing(lines, "Log: "), 0) << all;
    EXPECT_EQ(count_containing(lines, "Failed to delete file"), 0) << all;

    const std::regex layout(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z info core::test logger_test\.cpp:\d+ hello 42)");
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [&](const std::string& line) { return std::regex_match(line, layout); }),
        1)
        << all;
}

TEST_F(Logger, SecondStartLeavesTheRunningLogAlone) {
    const fs::path out = scratch() / "result.txt";
    KORVEL_IN_FRESH_PROCESS([&] {
        use_data_dir(data_);
        auto first = core::platform::init_logger("log.txt");
        KLOG_INFO("core::test", "before the second start");
        auto second = core::platform::init_logger("log.txt");
        auto third = core::platform::init_logger("other.txt");
        KLOG_INFO("core::test", "after the second start");
        write_text(out, std::string(second ? "second" : "") + (third ? "third" : ""));
        first.reset();
    }());
    EXPECT_EQ(read_text(out), "");
    const auto lines = read_lines(data_ / "log.txt");
    const std::string all = read_text(data_ / "log.txt");
    EXPECT_EQ(count_containing(lines, "before the second start"), 1) << all;
    EXPECT_EQ(count_containing(lines, "after the second start"), 1) << all;
    EXPECT_EQ(count_containing(lines, "Log initialized at: "), 1) << all;
    // The later starts announce their path through the logger already running.
    EXPECT_EQ(count_containing(lines, "Log: " + path_to_utf8(data_ / "log.txt")), 1) << all;
    EXPECT_EQ(count_containing(lines, "Log: " + path_to_utf8(data_ / "other.txt")), 1) << all;
    EXPECT_FALSE(fs::exists(data_ / "other.txt"));
}

TEST_F(Logger, UnwritableLogFallsBackToStandardOutput) {
    struct Case {
        const char* name;
        fs::path dir;
        const char* stderr_start;
    };
    // A data directory beneath a file cannot be created; a log path taken by a folder (with
    // something in it, so it is not deleted) cannot be opened.
    write_text(scratch() / "blocker", "x");
    fs::create_directories(data_ / "log.txt" / "keep");
    const Case cases[] = {
        {"data_dir", scratch() / "blocker" / "data", "Failed to create log directory: "},
        {"log_file", data_, "Failed to open log file "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path err = scratch() / (std::string(c.name) + ".err");
        const fs::path out = scratch() / (std::string(c.name) + ".out");
        const fs::path result = scratch() / (std::string(c.name) + ".result");
        KORVEL_IN_FRESH_PROCESS([&] {
            use_data_dir(c.dir);
            std::fflush(stderr);
            if (!std::freopen(path_to_utf8(err).c_str(), "w", stderr)) {
                std::exit(4);
            }
            capture_stdout(out);
            auto guard = core::platform::init_logger("log.txt");
            KLOG_INFO("core::test", "still logging");
            write_text(result, !guard ? "absent" : guard->has_file() ? "file" : "stdout only");
            guard.reset();
            std::fflush(stderr);
            std::fflush(stdout);
        }());
        EXPECT_EQ(read_text(result), "stdout only");
        const auto err_lines = read_lines(err);
        ASSERT_EQ(err_lines.size(), 1u) << read_text(err);
        EXPECT_TRUE(err_lines[0].starts_with(c.stderr_start)) << err_lines[0];
#if !defined(_WIN32)
        EXPECT_EQ(count_containing(read_lines(out), "still logging"), 1) << read_text(out);
#endif
    }
}

TEST_F(Logger, FilterReachesTargetsMadeBeforeAndAfterTheStart) {
    struct Case {
        const char* directives;
        std::vector<std::string> shown;
        std::vector<std::string> hidden;
    };
    const Case cases[] = {
        {"warn,core::test::chatty=debug",
         {"plain warn", "chatty debug", "chatty sub debug"},
         {"plain info", "chatty trace", "Log initialized at"}},
        {"not a level", {"plain info", "plain warn"}, {"chatty debug", "chatty sub debug"}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directives);
        const fs::path dir = data_ / std::to_string(index++);
        KORVEL_IN_FRESH_PROCESS([&] {
            use_data_dir(dir);
            set_env_var("SPDLOG_LEVEL", c.directives);
            // Made before the start, while nothing is written.
            KLOG_DEBUG("core::test::chatty", "chatty debug before start");
            auto log_chatty = [](const char* text) {
                KLOG_DEBUG("core::test::chatty", "{}", text);
            };
            log_chatty("dropped: no outputs yet");
            auto guard = core::platform::init_logger("log.txt");
            KLOG_INFO("core::test", "plain info");
            KLOG_WARN("core::test", "plain warn");
            log_chatty("chatty debug");
            KLOG_TRACE("core::test::chatty", "chatty trace");
            KLOG_DEBUG("core::test::chatty::sub", "chatty sub debug");
            guard.reset();
        }());
        const auto lines = read_lines(dir / "log.txt");
        const std::string all = read_text(dir / "log.txt");
        for (const std::string& text : c.shown) {
            EXPECT_EQ(count_containing(lines, text), 1) << text << "\n" << all;
        }
        for (const std::string& text : c.hidden) {
            EXPECT_EQ(count_containing(lines, text), 0) << text << "\n" << all;
        }
        EXPECT_EQ(count_containing(lines, "dropped"), 0) << all;
        EXPECT_EQ(count_containing(lines, "before start"), 0) << all;
    }
}

#if !defined(_WIN32)
// Colour codes are only written to a terminal, so the child gives its standard output a
// pseudo-terminal and records what arrived there.
TEST_F(Logger, NoColorKeepsEscapeCodesOffTheConsole) {
    struct Case {
        const char* name;
        const char* no_color;  // nullptr: unset
        bool colour;
    };
    const Case cases[] = {{"unset", nullptr, true}, {"empty", "", true}, {"one", "1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = scratch() / (std::string(c.name) + ".tty");
        KORVEL_IN_FRESH_PROCESS([&] {
            use_data_dir(data_ / c.name);
            set_env_var("TERM", "xterm");
            if (c.no_color) {
                set_env_var("NO_COLOR", c.no_color);
            }
            const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
            if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
                std::exit(5);
            }
            const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
            std::fflush(stdout);
            if (slave < 0 || ::dup2(slave, STDOUT_FILENO) < 0) {
                std::exit(5);
            }
            auto guard = core::platform::init_logger("log.txt");
            KLOG_WARN("core::test", "coloured or not");
            guard.reset();
            std::fflush(stdout);
            ::fcntl(master, F_SETFL, O_NONBLOCK);
            std::string seen;
            char buffer[4096];
            for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
                seen.append(buffer, static_cast<std::size_t>(n));
            }
            write_text(out, seen);
        }());
        const std::string seen = read_text(out);
        EXPECT_NE(seen.find("coloured or not"), std::string::npos) << seen;
        EXPECT_EQ(seen.find('\x1b') != std::string::npos, c.colour) << seen;
    }
}
#endif

TEST_F(Logger, ThePreviousRunsLogIsKeptAsOneGeneration) {
    const struct {
        const char* file;
        const char* previous;
    } names[] = {
        {"log.txt", "log.old.txt"},
        {"background_supervisor.txt", "background_supervisor.old.txt"},
        {"background_A_B.txt", "background_A_B.old.txt"},
        {"background", "background.old"},
    };
    for (const auto& n : names) {
        EXPECT_EQ(path_to_utf8(core::platform::previous_log_name(n.file)), n.previous);
    }

    const struct {
        const char* name;
        const char* log;       // before the start; null: none
        const char* previous;  // the generation kept before; null: none
        const char* kept;      // the kept generation after the start; null: none
    } cases[] = {
        {"first run", nullptr, nullptr, nullptr},
        {"second run", "run 1\n", nullptr, "run 1\n"},
        {"later run", "run 2\n", "run 1\n", "run 2\n"},
        {"run after a start without a log", nullptr, "run 1\n", "run 1\n"},
        // An empty log explains nothing: the generation kept before stays.
        {"run after an empty log", "", "run 1\n", "run 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = data_ / c.name;
        fs::create_directories(dir);
        if (c.log != nullptr) {
            write_text(dir / "background_screen.txt", c.log);
        }
        if (c.previous != nullptr) {
            write_text(dir / "background_screen.old.txt", c.previous);
        }
        KORVEL_IN_FRESH_PROCESS([&] {
            use_data_dir(dir);
            auto guard = core::platform::init_logger("background_screen.txt");
            KLOG_INFO("core::test", "this run");
            guard.reset();
        }());
        const std::string log = read_text(dir / "background_screen.txt");
        EXPECT_NE(log.find("this run"), std::string::npos) << log;
        EXPECT_EQ(log.find("run 1"), std::string::npos) << log;
        EXPECT_EQ(log.find("run 2"), std::string::npos) << log;
        EXPECT_EQ(log.find("could not be kept"), std::string::npos) << log;
        if (c.kept != nullptr) {
            EXPECT_EQ(read_text(dir / "background_screen.old.txt"), c.kept);
        } else {
            EXPECT_FALSE(fs::exists(dir / "background_screen.old.txt"));
        }
    }
}

#if !defined(_WIN32)
// A program the process starts must not hold its log: a deleted log would stay allocated for
// as long as that program runs.
TEST_F(Logger, TheLogFileIsClosedOnExec) {
    const fs::path result = scratch() / "result.txt";
    KORVEL_IN_FRESH_PROCESS([&] {
        use_data_dir(data_);
        auto guard = core::platform::init_logger("log.txt");
        const fs::path log = fs::canonical(data_ / "log.txt");
        std::string flags;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (fs::read_symlink(entry.path(), ec) == log) {
                const int fd = std::stoi(entry.path().filename().string());
                flags += (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0 ? "cloexec " : "inherited ";
            }
        }
        write_text(result, flags);
        guard.reset();
    }());
    EXPECT_EQ(read_text(result), "cloexec ");
}
#endif

// Where the kept name is taken by a folder, the previous run's log stays where it was, the new
// log goes on after it, and both the log and standard error say why.
TEST_F(Logger, APreviousLogThatCannotBeMovedAsideStaysAtTheStartOfTheNewOne) {
    fs::create_directories(data_ / "log.old.txt" / "something");
    write_text(data_ / "log.txt", "line of the previous run\n");
    const fs::path err = scratch() / "err.txt";
    KORVEL_IN_FRESH_PROCESS([&] {
        use_data_dir(data_);
        std::fflush(stderr);
        if (!std::freopen(path_to_utf8(err).c_str(), "w", stderr)) {
            std::exit(4);
        }
        auto guard = core::platform::init_logger("log.txt");
        if (!guard || !guard->has_file()) {
            std::exit(3);
        }
        KLOG_INFO("core::test", "the new run goes on");
        guard.reset();
    }());
    const auto lines = read_lines(data_ / "log.txt");
    const std::string all = read_text(data_ / "log.txt");
    ASSERT_GE(lines.size(), 4u) << all;
    EXPECT_EQ(lines[0], "line of the previous run");
    EXPECT_EQ(lines[1], "---- The previous run's log ends here; this run's log follows");
    EXPECT_NE(lines[2].find("Log initialized at: "), std::string::npos) << all;
    const std::string why =
        "The previous log could not be kept as " + path_to_utf8(data_ / "log.old.txt") + ": ";
    EXPECT_EQ(count_containing(lines, why), 1) << all;
    EXPECT_EQ(count_containing(lines, "the new run goes on"), 1) << all;
    const auto err_lines = read_lines(err);
    ASSERT_EQ(err_lines.size(), 1u) << read_text(err);
    EXPECT_TRUE(err_lines[0].starts_with(why)) << err_lines[0];
    EXPECT_TRUE(fs::is_directory(data_ / "log.old.txt" / "something"));
}

// A log that a running process holds is neither moved aside nor written by a second start,
// which takes the next free name and says so.
TEST_F(Logger, ALogThatAnotherRunningProcessWritesIsLeftAlone) {
    fs::create_directories(data_);
    // The other process's log; the child that re-runs this test finds it held, so only the
    // test itself writes it.
    core::platform::LiveLog held =
        core::platform::open_live_log(data_ / "log.txt", data_ / "log.old.txt");
    if (held.stream) {
        *held.stream << "the other process still writes this" << std::endl;
    }
    KORVEL_IN_FRESH_PROCESS([&] {
        use_data_dir(data_);
        auto guard = core::platform::init_logger("log.txt");
        if (!guard || !guard->has_file()) {
            std::exit(3);
        }
        KLOG_INFO("core::test", "the second start");
        guard.reset();
    }());
    ASSERT_TRUE(held.stream) << held.error;
    EXPECT_EQ(read_text(data_ / "log.txt"), "the other process still writes this\n");
    EXPECT_FALSE(fs::exists(data_ / "log.old.txt"));
    const auto lines = read_lines(data_ / "log.2.txt");
    const std::string all = read_text(data_ / "log.2.txt");
    EXPECT_EQ(count_containing(lines, "the second start"), 1) << all;
    EXPECT_EQ(count_containing(lines, path_to_utf8(data_ / "log.txt") +
                                          " is written by another running process; this one "
                                          "logs to " +
                                          path_to_utf8(data_ / "log.2.txt")),
              1)
        << all;
}

#if !defined(_WIN32)
// Standard output and error on a pipe that is full and never read: the start, every line and
// the release of the guard go on as if it were not there, and the file gets every line.
TEST_F(Logger, AConsoleNobodyReadsHoldsUpNothing) {
    KORVEL_IN_FRESH_PROCESS([&] {
        use_data_dir(data_);
        int ends[2];
        if (::pipe(ends) != 0) {
            std::exit(5);
        }
        // Filled through a flag that is taken off again before the pipe becomes the console.
        ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
        const std::string block(4096, 'x');
        while (::write(ends[1], block.data(), block.size()) > 0) {
        }
        ::fcntl(ends[1], F_SETFL, 0);
        std::fflush(stdout);
        if (::dup2(ends[1], STDOUT_FILENO) < 0 || ::dup2(ends[1], STDERR_FILENO) < 0) {
            std::exit(5);
        }
        auto guard = core::platform::init_logger("log.txt");
        for (int i = 0; i < 30000; ++i) {
            KLOG_INFO("core::test", "line {}", i);
        }
        guard.reset();
        // The read end stays open to the last: the pipe is full, not broken.
        (void)ends[0];
    }());
    const auto lines = read_lines(data_ / "log.txt");
    EXPECT_EQ(count_containing(lines, "core::test"), 30000);
    EXPECT_EQ(count_containing(lines, "line 29999"), 1);
}
#endif

}  // namespace
