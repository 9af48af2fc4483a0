#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace drelvane::background {

// An output as the supervisor's log writes it: Some("DISPLAY1"), or None.
std::string debug_output(const std::optional<std::string>& output);

// Names as the supervisor's log writes a list of them: ["A", "B"], or [] for none.
std::string name_list(const std::vector<std::string>& names);

// The instants of `exits` less than `window` before `now`, in order.
std::vector<std::chrono::steady_clock::time_point> prune_exit_times(
    const std::vector<std::chrono::steady_clock::time_point>& exits,
    std::chrono::steady_clock::time_point now,
    std::chrono::steady_clock::duration window = std::chrono::seconds(60));

// A slot whose child ended is restarted while fewer than this many of its children ended in
// the last minute before this one.
inline constexpr std::size_t kRestartsPerMinute = 5;

// How long a slot waits for its next child after `earlier` of its children ended in the
// minute before this end (0 to kRestartsPerMinute - 1): `first`, doubled for each of them.
constexpr std::chrono::milliseconds restart_delay(std::chrono::milliseconds first,
                                                  std::size_t earlier) {
    return first * (std::int64_t{1} << earlier);
}
inline constexpr std::chrono::milliseconds kFirstRestartDelay{1000};

// A slot's exits with the one at `now` added, and when its next child starts: after
// restart_delay, or never (absent) when this end is one too many for a minute. With a first
// delay of a second, a child that fails at once is given up 31 s after its first end, and
// whatever made it fail has all that time to go away.
struct RestartPlan {
    std::vector<std::chrono::steady_clock::time_point> exits;
    std::optional<std::chrono::milliseconds> delay;
};
RestartPlan plan_restart(const std::vector<std::chrono::steady_clock::time_point>& exits,
                         std::chrono::steady_clock::time_point now,
                         std::chrono::milliseconds first_delay);

// What a monitor scan changes: the current names that no slot covers (in the names' order) and
// the slot outputs that are no current name (in the slots' order).
struct ScreenChanges {
    std::vector<std::string> added;
    std::vector<std::string> removed;
    bool empty() const { return added.empty() && removed.empty(); }
};
ScreenChanges screen_changes(const std::vector<std::string>& covered,
                             const std::vector<std::string>& current);

}  // namespace drelvane::background
