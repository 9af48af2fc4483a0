#include "background/supervisor_text.h"

#include <gtest/gtest.h>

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

TEST(ScreenChanges, AddedInTheMonitorsOrderRemovedInTheSlotsOrder) {
    const auto changes = screen_changes({"A", "B", "C"}, {"D", "C", "A", "E"});
    EXPECT_EQ(changes.added, (std::vector<std::string>{"D", "E"}));
    EXPECT_EQ(changes.removed, (std::vector<std::string>{"B"}));
    EXPECT_TRUE(screen_changes({"A"}, {"A"}).empty());
    EXPECT_EQ(screen_changes({"A"}, {}).removed, (std::vector<std::string>{"A"}));
}

}  // namespace
}  // namespace drelvane::background
