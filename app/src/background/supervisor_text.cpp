/*
 * Decides what follows when a child ends or the monitors change, and writes outputs and names for
 * the log. Nothing here keeps state or reads a clock: the caller passes the time in, and
 * plan_restart returns the updated exit list that its next call for the same slot needs.
 */
#include "background/supervisor_text.h"

#include <algorithm>

namespace drelvane::background {

namespace {

// Only quotes and backslashes are escaped, so a line break in a name goes through unchanged; A"B
// becomes "A\"B".
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::string debug_output(const std::optional<std::string>& output) {
    return output ? "Some(" + quoted(*output) + ")" : "None";
}

std::string name_list(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        out += (i == 0 ? "" : ", ") + quoted(names[i]);
    }
    return out + "]";
}

std::vector<std::chrono::steady_clock::time_point> prune_exit_times(
    const std::vector<std::chrono::steady_clock::time_point>& exits,
    std::chrono::steady_clock::time_point now, std::chrono::steady_clock::duration window) {
    std::vector<std::chrono::steady_clock::time_point> kept;
    for (const auto& exit : exits) {
        // Strict, so an exit exactly `window` old is dropped; one later than `now` has a negative
        // age and stays.
        if (now - exit < window) {
            kept.push_back(exit);
        }
    }
    return kept;
}

RestartPlan plan_restart(const std::vector<std::chrono::steady_clock::time_point>& exits,
                         std::chrono::steady_clock::time_point now,
                         std::chrono::milliseconds first_delay) {
    RestartPlan plan{prune_exit_times(exits, now), std::nullopt};
    // Counted before this end is added: with a first delay of 1 s the first end has 0 earlier and
    // waits 1 s, the fifth has 4 and waits 16 s, and a sixth within the minute gets no delay.
    const std::size_t earlier = plan.exits.size();
    plan.exits.push_back(now);
    if (earlier < kRestartsPerMinute) {
        plan.delay = restart_delay(first_delay, earlier);
    }
    return plan;
}

// The waits of one minute's restarts must fit in it: else a child that can never start would
// see its first ends leave the minute before its sixth, and would never be given up.
static_assert([] {
    std::chrono::milliseconds waits{0};
    for (std::size_t earlier = 0; earlier < kRestartsPerMinute; ++earlier) {
        waits += restart_delay(kFirstRestartDelay, earlier);
    }
    // 1 + 2 + 4 + 8 + 16 = 31 s with the present constants.
    return waits;
}() < std::chrono::seconds(60));

ScreenChanges screen_changes(const std::vector<std::string>& covered,
                             const std::vector<std::string>& current) {
    ScreenChanges changes;
    // A name listed twice and not covered is added twice.
    for (const std::string& name : current) {
        if (!contains(covered, name)) {
            changes.added.push_back(name);
        }
    }
    for (const std::string& name : covered) {
        if (!contains(current, name)) {
            changes.removed.push_back(name);
        }
    }
    return changes;
}

}  // namespace drelvane::background
