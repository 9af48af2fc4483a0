#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace core::engine {

// How long Engine::run waits for its worker threads once the main thread is done, and what
// happens when one is still running then (held inside the graphics driver, say).
struct ShutdownDeadline {
    static constexpr int kOverdueExitCode = 1;

    std::chrono::milliseconds limit{5000};
    // Called with the names of the threads still running ("render", "update"), after the line
    // that names them. Empty: the log is written out and the process ends with
    // kOverdueExitCode at once, without the destructors and exit handlers that would wait on
    // those threads or free what they still use. When a callback returns, run fails and the
    // threads are left running.
    std::function<void(const std::vector<std::string>&)> on_overdue;
};

// Workers say they got on (a frame done) through note_worker_progress: the deadline counts
// from the last such sign, so work that is slow but moves, a large capture on a software
// driver say, is not taken for a thread held for good.
void note_worker_progress();
std::uint64_t worker_progress();

// The process's deadline, for every engine that runs after the call; the default is above.
void set_shutdown_deadline(ShutdownDeadline deadline);
ShutdownDeadline shutdown_deadline();

}  // namespace core::engine
