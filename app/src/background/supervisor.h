#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "background/supervisor_text.h"
#include "platform/child_process.h"
#include "platform/stop_signal.h"
#include "util/channel.h"
#include "util/result.h"

namespace drelvane::background {

// One output (monitor) the supervisor covers, with the child that draws on it.
struct ChildSlot {
    std::optional<core::platform::ChildProcess> child;         // its standard input is the pipe
    std::vector<std::chrono::steady_clock::time_point> exits;  // of this slot's children
    // When the next child starts, after its predecessor ended; none while none is due.
    std::optional<std::chrono::steady_clock::time_point> restart_at;
    std::optional<std::string> output;  // none: the one slot used when no monitor was found
};

// What other threads may hand the supervisor; nothing in the program posts these yet.
struct SessionEvent {
    std::string state;  // a presence word: "locked", "screen-off", ...
};
struct ClickEvent {
    std::string line;  // one standard-input command line
    std::optional<std::string> output;
};
using SupervisorEvent = std::variant<SessionEvent, ClickEvent>;

using ChildStarter = std::function<core::util::Result<core::platform::ChildProcess>(
    const std::filesystem::path& program, const std::vector<std::string>& arguments)>;

// What the supervision loop works with; run_supervisor fills it from the process.
struct SupervisorConfig {
    std::filesystem::path program;                      // what each child runs
    std::function<std::vector<std::string>()> outputs;  // monitor names, primary first
    std::function<bool()> stop_requested;
    // Whether the session's display went away (its X server ended); never waits. Empty: it
    // never does.
    std::function<bool()> display_lost;
    std::chrono::milliseconds pass{250};
    std::chrono::milliseconds scan_interval{2000};
    std::chrono::milliseconds child_end_timeout{5000};  // after their input was closed
    // The wait before a slot's first restart within a minute; each further one waits twice
    // as long as the one before.
    std::chrono::milliseconds first_restart_delay = kFirstRestartDelay;
    // How a child is started; empty: ChildProcess::spawn.
    ChildStarter start_child;
};

// Starts the child of a slot: `program --background --child [--output NAME]` with a new pipe
// for its standard input, through `start` (ChildProcess::spawn when empty). On failure the
// slot has neither child nor pipe, the error is logged ("Failed to start background on {}:
// {}") and returned.
core::util::Result<void> spawn_output_child(ChildSlot& slot, const std::filesystem::path& program,
                                            const ChildStarter& start = {});

// Writes one line (a line end is added) to the slot's child; a failed write closes its pipe.
void write_child_line(ChildSlot& slot, const std::string& line);

// Writes what the event asks for to the slots' children.
void handle_supervisor_event(std::vector<ChildSlot>& slots, const SupervisorEvent& event);

// Why a supervision ended.
enum class SupervisionEnd {
    Stopped,      // stop was requested
    GaveUp,       // every output's child failed: none could start or each kept failing
    DisplayLost,  // the session's display went away: nothing is left to draw on
};

// Starts a child per output, restarts children that end (after a wait that doubles with each
// end of the last minute, five times a minute at most; a start that fails counts as an end),
// follows monitors coming and going,
// and returns once stop is requested, the display is lost or no slot has a child nor one
// coming; the children are then asked to end by closing their input, and killed when they
// have not ended after the time-out.
SupervisionEnd supervise(const SupervisorConfig& config,
                         const core::util::Receiver<SupervisorEvent>& events);

// The Supervise command: one supervisor per data directory, recorded in background.pid while
// it runs, with its log in "background_supervisor.txt" and autostart switched on. It refuses
// to run (exit code 1) when it cannot record itself or there is no display; a supervision
// that gave up switches autostart off again and ends with 1 as well. A display that goes away
// ends it with 1 and leaves autostart on: the session ended, not the background. A request in
// `stops` ends the supervision. Returns the exit code.
int run_supervisor(core::platform::StopSignalWatch& stops);

}  // namespace drelvane::background
