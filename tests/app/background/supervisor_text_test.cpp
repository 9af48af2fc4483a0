#include "background/supervisor_text.h"

#include <gtest/gtest.h>

#include <optional>

namespace drelvane::background {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(SupervisorText, OutputsAndNameListsAsTheLogWritesThem) {
    EXPECT_EQ(debug_output(std::nullopt), "None");
    EXPECT_EQ(debug_output("DISPLAY1"), "Some(\"DISPLAY1\")");
    EXPECT_EQ(debug_output("a\"b\\c"), "Some(\"a\\\"b\\\\c\")");
    EXPECT_EQ(name_list({}), "[]");
    EXPECT_EQ(name_list({"A"}), "[\"A\"]");
    EXPECT_EQ(name_list({"A", "B"}), "[\"A\", \"B\"]");
}

TEST(PruneExitTimes, KeepsWhatIsLessThanAMinuteOld) {
    const Clock::time_point now = Clock::now();
    EXPECT_EQ(prune_exit_times({now - 61s, now - 60s, now - 59s, now}, now),
              (std::vector<Clock::time_point>{now - 59s, now}));
    EXPECT_TRUE(prune_exit_times({}, now).empty());
}

// The restart rule over a run of exits: restarted while fewer than five earlier exits fall
// inside the minute before.
TEST(PruneExitTimes, ExitsEveryFifteenSecondsAreRestartedForeverFasterOnesAreNot) {
    const struct {
        std::chrono::seconds every;
        int exits;
        int restarted;  // before the first refusal, or all
    } cases[] = {
        {15s, 50, 50},
        {12s, 50, 50},  // the one a minute before has just left the window
        {10s, 50, 5},   // the sixth exit within 60 s has five before it
        {0s, 6, 5},
    };
    for (const auto& c : cases) {
        std::vector<Clock::time_point> exits;
        const Clock::time_point start = Clock::now();
        int restarted = 0;
        for (int i = 0; i < c.exits; ++i) {
            const Clock::time_point now = start + c.every * i;
            exits = prune_exit_times(exits, now);
            const bool restart = exits.size() < kRestartsPerMinute;
            exits.push_back(now);
            if (!restart) {
                break;
            }
            ++restarted;
        }
        EXPECT_EQ(restarted, c.restarted) << c.every.count();
    }
}

// A slot's children over time under the restart plan, with the program's first wait of a
// second: each child fails at once while the cause lasts, then lives `lives` (none: for good).
TEST(PlanRestart, TheWaitsRideOutACauseOfHalfAMinuteAndStillGiveUpOnOneThatStays) {
    const struct {
        const char* name;
        std::chrono::seconds cause;
        std::optional<std::chrono::seconds> lives;
        int restarts;                                 // before it ran for good or was given up
        std::optional<std::chrono::seconds> gave_up;  // after the first start
    } cases[] = {
        {"never starts", 3600s, std::nullopt, 5, 31s},  // ends at 0, 1, 3, 7, 15 and 31 s
        {"a cause of 20 s", 20s, std::nullopt, 5, std::nullopt},
        {"a cause of 30 s", 30s, std::nullopt, 5, std::nullopt},
        {"a cause of 32 s", 32s, std::nullopt, 5, 31s},
        {"crashes after 5 s", 0s, 5s, 5, 61s},
        {"crashes after 6 s", 0s, 6s, 40, std::nullopt},  // forever: 40 in 600 s
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Clock::time_point first = Clock::now();
        std::vector<Clock::time_point> exits;
        int restarts = 0;
        std::optional<std::chrono::seconds> gave_up;
        for (Clock::time_point start = first; start - first < 600s;) {
            const bool fails = start - first < c.cause;
            if (!fails && !c.lives) {
                break;  // runs for good
            }
            const Clock::time_point end = fails ? start : start + *c.lives;
            RestartPlan plan = plan_restart(exits, end, kFirstRestartDelay);
            exits = std::move(plan.exits);
            if (!plan.delay) {
                gave_up = std::chrono::duration_cast<std::chrono::seconds>(end - first);
                break;
            }
            ++restarts;
            start = end + *plan.delay;
        }
        EXPECT_EQ(restarts, c.restarts);
        EXPECT_EQ(gave_up, c.gave_up);
    }
}

TEST(ScreenChanges, AddedInTheMonitorsOrderRemovedInTheSlotsOrder) {
    const auto changes = screen_changes({"A", "B", "C"}, {"D", "C", "A", "E"});
    EXPECT_EQ(changes.added, (std::vector<std::string>{"D", "E"}));
    EXPECT_EQ(changes.removed, (std::vector<std::string>{"B"}));
    EXPECT_TRUE(screen_changes({"A"}, {"A"}).empty());
    EXPECT_EQ(screen_changes({"A"}, {}).removed, (std::vector<std::string>{"A"}));
}

}  // namespace
}  // namespace drelvane::background
