#include "background/supervisor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/environment.h"
#include "platform/process.h"
#include "platform/stop_signal.h"
#include "platform/thread.h"
#include "support/eventually.h"
#include "support/fake_child.h"
#include "support/fresh_process.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"

namespace drelvane::background {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// The supervision loop with fake children (support/programs/fake_child.cpp) and a monitor
// list of the test's own, on short passes.
class SupervisorTest : public korvel_test::ScratchDirTest {
  protected:
    SupervisorTest() : ScratchDirTest("drelvane_supervisor_") {}
    void SetUp() override {
        ScratchDirTest::SetUp();
        // As in the supervisor's process: a line for a child that has just ended fails alone.
        core::platform::ignore_broken_pipe();
        core::platform::set_env_var("KORVEL_FAKE_CHILD_DIR", dir_.string());
        mode("read");
        config_.program = korvel_test::fake_child_path();
        config_.outputs = [this] {
            std::lock_guard lock(mutex_);
            return monitors_;
        };
        config_.stop_requested = [this] { return stop_.load(); };
        config_.display_lost = [this] { return display_lost_.load(); };
        config_.pass = 20ms;
        config_.scan_interval = 100ms;
        config_.first_restart_delay = 10ms;
        // Ample on a loaded machine: a child that ends by itself does so long before.
        config_.child_end_timeout = 30s;
    }
    void TearDown() override {
        stop();
        core::platform::unset_env_var("KORVEL_FAKE_CHILD_MODE");
        core::platform::unset_env_var("KORVEL_FAKE_CHILD_DIR");
        ScratchDirTest::TearDown();
    }

    static void mode(const std::string& m) {
        core::platform::set_env_var("KORVEL_FAKE_CHILD_MODE", m);
    }
    void monitors(std::vector<std::string> names) {
        std::lock_guard lock(mutex_);
        monitors_ = std::move(names);
    }
    void start() {
        thread_ = core::platform::Thread::spawn("supervisor",
                                                [this] { end_ = supervise(config_, receiver_); });
    }
    void stop() {
        stop_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    // The reports of every fake child started so far, by process id.
    std::vector<std::pair<std::uint32_t, Lines>> children() const {
        std::vector<std::pair<std::uint32_t, Lines>> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            const auto pid = static_cast<std::uint32_t>(std::stoul(entry.path().stem().string()));
            found.emplace_back(pid, korvel_test::fake_child_report(dir_, pid));
        }
        return found;
    }
    // Waits until `count` children were started, each with its arguments written.
    std::vector<std::pair<std::uint32_t, Lines>> wait_children(std::size_t count) const {
        for (int i = 0; i < 1000; ++i) {
            auto found = children();
            std::size_t ready = 0;
            for (const auto& [pid, lines] : found) {
                ready += lines.empty() ? 0 : 1;
            }
            if (found.size() >= count && ready == found.size()) {
                return found;
            }
            std::this_thread::sleep_for(10ms);
        }
        return children();
    }

    SupervisorConfig config_;
    std::pair<core::util::Sender<SupervisorEvent>, core::util::Receiver<SupervisorEvent>> channel_ =
        core::util::make_channel<SupervisorEvent>();
    core::util::Sender<SupervisorEvent>& sender_ = channel_.first;
    core::util::Receiver<SupervisorEvent>& receiver_ = channel_.second;
    std::mutex mutex_;
    std::vector<std::string> monitors_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> display_lost_{false};
    std::optional<SupervisionEnd> end_;  // written by the supervision's thread before it ends
    core::platform::Thread thread_;
};

TEST_F(SupervisorTest, AChildPerMonitorWhoseInputClosesWhenSupervisionStops) {
    korvel_test::TargetLogCapture log("drelvane::background");
    monitors({"DP-1", "HDMI 2"});
    start();
    const auto started = wait_children(2);
    ASSERT_EQ(started.size(), 2u);
    Lines args;
    for (const auto& [pid, lines] : started) {
        args.push_back(lines.front());
    }
    std::sort(args.begin(), args.end());
    EXPECT_EQ(args, (Lines{"--background|--child|--output|DP-1",
                           "--background|--child|--output|HDMI 2"}));
    EXPECT_TRUE(log.wait_for("Supervising 2 background outputs"));

    // A session change reaches every child as a presence line.
    sender_.send(SessionEvent{"locked"});
    for (const auto& [pid, lines] : started) {
        EXPECT_EQ(korvel_test::wait_for_report(dir_, pid, 2).back(), "presence locked");
    }
    stop();
    // Asked, not killed: each saw the end of its input and ended by itself.
    for (const auto& [pid, lines] : started) {
        EXPECT_EQ(korvel_test::fake_child_report(dir_, pid).back(), "eof");
        EXPECT_FALSE(core::platform::process_alive(pid));
    }
    EXPECT_EQ(end_, SupervisionEnd::Stopped);
}

TEST_F(SupervisorTest, AChildThatKeepsFailingWaitsLongerForEachRestartAndIsGivenUpAtItsSixthEnd) {
    korvel_test::TargetLogCapture log("drelvane::background");
    mode("exit:3");
    config_.first_restart_delay = 40ms;
    monitors({"A"});
    start();
    ASSERT_TRUE(log.wait_for("No background output is running any more"));
    thread_.join();  // the supervision ended by itself
    // Each end is seen only after the wait before its child: 40, 80, 160, 320 and 640 ms at
    // least between two.
    std::vector<std::chrono::system_clock::time_point> ends;
    const Lines logged = log.lines();
    const auto logged_at = log.times();
    for (std::size_t i = 0; i < logged.size(); ++i) {
        if (logged[i].find("Background on Some(\"A\")") != std::string::npos) {
            ends.push_back(logged_at[i]);
        }
    }
    ASSERT_EQ(ends.size(), 6u);
    for (std::size_t i = 1; i < ends.size(); ++i) {
        EXPECT_GE(ends[i] - ends[i - 1], restart_delay(40ms, i - 1)) << i;
    }
    const Lines lines = log.lines();
    EXPECT_EQ(korvel_test::count_containing(
                  lines, "Background on Some(\"A\") exited (exit code: 3), restarting"),
              5);
    EXPECT_EQ(korvel_test::count_containing(
                  lines, "Background on Some(\"A\") keeps failing (exit code: 3), giving up on it"),
              1);
    EXPECT_EQ(children().size(), 6u);
    EXPECT_TRUE(log.in_order({"Supervising 1 background outputs", "restarting", "giving up",
                              "No background output is running any more"}));
    EXPECT_EQ(end_, SupervisionEnd::GaveUp);
}

// What makes children fail at the start of a session (a compositor or driver still starting)
// may take longer than a few quick restarts: the waits ride it out, here a cause of 1.5 s
// against waits of 0.1, 0.2, 0.4, 0.8 and 1.6 s. The only slot waits for its restart without
// the supervision taking it for given up.
TEST_F(SupervisorTest, ACauseThatPassesWithinTheRestartsWaitsIsRiddenOut) {
    korvel_test::TargetLogCapture log("drelvane::background");
    config_.first_restart_delay = 100ms;
    const auto until = std::chrono::system_clock::now() + 1500ms;
    mode("fail-until:" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            until.time_since_epoch())
                                            .count()));
    monitors({"A"});
    start();
    // Lines for a slot between children are dropped: sent until one arrives.
    const auto received = [&] {
        sender_.send(SessionEvent{"locked"});
        for (const auto& [pid, lines] : children()) {
            if (!lines.empty() && lines.back() == "presence locked") {
                return true;
            }
        }
        return false;
    };
    const auto gave_up = [&] { return log.contains("No background output is running any more"); };
    ASSERT_TRUE(korvel_test::eventually([&] { return received() || gave_up(); }, 30s));
    ASSERT_FALSE(gave_up());
    EXPECT_GE(std::chrono::system_clock::now(), until);
    const Lines lines = log.lines();
    const int restarts = korvel_test::count_containing(
        lines, "Background on Some(\"A\") exited (exit code: 3), restarting");
    EXPECT_GE(restarts, 1);
    EXPECT_LE(restarts, 5);
    EXPECT_FALSE(log.contains("giving up"));
    stop();
    EXPECT_EQ(end_, SupervisionEnd::Stopped);
}

TEST_F(SupervisorTest, MonitorsComingAndGoingGetAndLoseTheirChildren) {
    korvel_test::TargetLogCapture log("drelvane::background");
    mode("hang");  // only a kill ends these
    config_.child_end_timeout = 2s;
    monitors({"A"});
    start();
    const auto first = wait_children(1);
    ASSERT_EQ(first.size(), 1u);
    monitors({"B"});
    EXPECT_TRUE(log.wait_for("Screens changed: added [\"B\"], removed [\"A\"]"));
    const auto both = wait_children(2);
    ASSERT_EQ(both.size(), 2u);
    for (int i = 0; i < 500 && core::platform::process_alive(first.front().first); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(core::platform::process_alive(first.front().first));
    // A click for one of several monitors goes to that monitor's child only; an unknown one
    // is dropped with a warning.
    monitors({"B", "C"});
    ASSERT_EQ(wait_children(3).size(), 3u);
    sender_.send(ClickEvent{"pointer down 0.5 0.5", "C"});
    sender_.send(ClickEvent{"pointer down 0.5 0.5", "Z"});
    EXPECT_TRUE(log.wait_for("Click on unknown screen Some(\"Z\") dropped"));
    int clicked = 0;
    for (const auto& [pid, lines] : wait_children(3)) {
        if (lines.front().ends_with("|C")) {
            EXPECT_EQ(korvel_test::wait_for_report(dir_, pid, 2).back(), "pointer down 0.5 0.5");
        }
    }
    for (const auto& [pid, lines] : children()) {
        clicked += lines.back() == "pointer down 0.5 0.5" ? 1 : 0;
    }
    EXPECT_EQ(clicked, 1);
    // Hanging children are killed once the time-out after closing their input is over.
    const auto before = std::chrono::steady_clock::now();
    stop();
    EXPECT_GE(std::chrono::steady_clock::now() - before, config_.child_end_timeout - 100ms);
    for (const auto& [pid, lines] : children()) {
        EXPECT_FALSE(core::platform::process_alive(pid));
    }
}

TEST_F(SupervisorTest, WithoutAMonitorOneUnnamedChildCoversWhateverThereIs) {
    korvel_test::TargetLogCapture log("drelvane::background");
    monitors({});
    start();
    const auto started = wait_children(1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started.front().second.front(), "--background|--child");
    monitors({"A"});
    std::this_thread::sleep_for(400ms);  // several scans
    EXPECT_FALSE(log.contains("Screens changed"));
    EXPECT_EQ(children().size(), 1u);
    // One slot takes every click, whatever screen it names.
    sender_.send(ClickEvent{"pointer up 0.1 0.2", std::nullopt});
    EXPECT_EQ(korvel_test::wait_for_report(dir_, started.front().first, 2).back(),
              "pointer up 0.1 0.2");
}

// The display goes as an X server ends: the monitors with it, and a child that noticed ends.
// Here it goes the moment child A reads "exit 1", before A ends: the supervision sees A's end
// and the empty monitor list no sooner than the loss itself. It then restarts and removes
// nothing, asks every child left to end, and ends.
TEST_F(SupervisorTest, ALostDisplayEndsTheSupervisionAndItsChildrenWithoutRestarts) {
    korvel_test::TargetLogCapture log("drelvane::background");
    const auto gone = [this] {
        for (const auto& [pid, lines] : children()) {
            if (lines.size() > 1 && lines.back() == "exit 1") {
                return true;
            }
        }
        return false;
    };
    config_.display_lost = gone;
    config_.outputs = [gone] { return gone() ? Lines{} : Lines{"A", "B"}; };
    start();
    ASSERT_EQ(wait_children(2).size(), 2u);
    // The display is still there: the command is delivered.
    sender_.send(ClickEvent{"exit 1", "A"});
    thread_.join();  // the supervision ended by itself
    EXPECT_EQ(end_, SupervisionEnd::DisplayLost);
    EXPECT_TRUE(log.contains("The display connection was lost"));
    EXPECT_FALSE(log.contains("restarting"));
    EXPECT_FALSE(log.contains("Screens changed"));
    const auto ended = children();
    ASSERT_EQ(ended.size(), 2u);
    for (const auto& [pid, lines] : ended) {
        EXPECT_EQ(lines.back(), lines.front().ends_with("|A") ? "exit 1" : "eof");
        EXPECT_FALSE(core::platform::process_alive(pid));
    }
}

// A start that fails (the process limit reached for a moment) is an end of that slot's child:
// it is tried again after the same waits as a child that ended, at start-up and later, while
// the other monitors' children run on.
TEST_F(SupervisorTest, AStartThatFailsForAMomentIsTriedAgainAfterTheWaitsOfAnEnd) {
    korvel_test::TargetLogCapture log("drelvane::background");
    config_.first_restart_delay = 40ms;
    std::mutex attempts_mutex;
    std::vector<std::chrono::steady_clock::time_point> attempts;  // of B's child
    config_.start_child =
        [&](const std::filesystem::path& program,
            const Lines& args) -> core::util::Result<core::platform::ChildProcess> {
        if (args.back() == "B") {
            std::lock_guard lock(attempts_mutex);
            attempts.push_back(std::chrono::steady_clock::now());
            if (attempts.size() <= 3) {
                return core::util::Error::text("Resource temporarily unavailable");
            }
        }
        return core::platform::ChildProcess::spawn(program, args);
    };
    monitors({"A", "B"});
    start();
    const auto started = wait_children(2);
    ASSERT_EQ(started.size(), 2u);
    Lines args;
    for (const auto& [pid, lines] : started) {
        args.push_back(lines.front());
    }
    std::sort(args.begin(), args.end());
    EXPECT_EQ(args, (Lines{"--background|--child|--output|A", "--background|--child|--output|B"}));
    {
        std::lock_guard lock(attempts_mutex);
        ASSERT_EQ(attempts.size(), 4u);
        for (std::size_t i = 1; i < attempts.size(); ++i) {
            EXPECT_GE(attempts[i] - attempts[i - 1], restart_delay(40ms, i - 1)) << i;
        }
    }
    const Lines lines = log.lines();
    EXPECT_EQ(
        korvel_test::count_containing(
            lines, "Failed to start background on Some(\"B\"): Resource temporarily unavailable"),
        3);
    EXPECT_EQ(korvel_test::count_containing(
                  lines, "Background on Some(\"B\") could not start, restarting"),
              3);
    EXPECT_FALSE(log.contains("Some(\"A\")"));
    EXPECT_FALSE(log.contains("No background output is running any more"));
    stop();
    EXPECT_EQ(end_, SupervisionEnd::Stopped);
}

// A child that can never start is given up like one that keeps failing: at its sixth failed
// start within a minute, which with the only slot ends the supervision.
TEST_F(SupervisorTest, AChildThatCannotStartIsGivenUpAtItsSixthFailedStart) {
    korvel_test::TargetLogCapture log("drelvane::background");
    config_.program = dir_ / "no-such-program";
    monitors({"A"});
    start();
    thread_.join();
    const Lines lines = log.lines();
    EXPECT_EQ(korvel_test::count_containing(lines, "Failed to start background on Some(\"A\"): "),
              6);
    EXPECT_EQ(korvel_test::count_containing(
                  lines, "Background on Some(\"A\") could not start, restarting"),
              5);
    EXPECT_EQ(korvel_test::count_containing(lines, "Background on Some(\"A\") keeps failing ("), 1);
    EXPECT_TRUE(log.in_order({"Failed to start background on Some(\"A\"): ",
                              "Supervising 1 background outputs", "could not start, restarting",
                              "giving up on it", "No background output is running any more"}));
    EXPECT_EQ(end_, SupervisionEnd::GaveUp);
}

}  // namespace
}  // namespace drelvane::background
