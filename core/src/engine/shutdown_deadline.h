#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace core::engine {

// How long Engine::run waits for its worker threads once the main thread is done, and what
// happens when one is still running then (held inside the graphics driver, say).
struct ShutdownDeadline {
    static constexpr int kOverdueExitCode = 1;

    // Counted from the last sign of progress (util/progress_signs.h), not from the start of
    // the wait.
    std::chrono::milliseconds limit{5000};
    // Called with the names of the threads still running ("render", "update"), after the line
    // that names them. Empty: the log is written out and the process ends with
    // kOverdueExitCode at once, without the destructors and exit handlers that would wait on
    // those threads or free what they still use. When a callback returns, run fails and the
    // threads are left running.
    std::function<void(const std::vector<std::string>&)> on_overdue;
};

// The process's deadline, for every engine that runs after the call; the default is above.
void set_shutdown_deadline(ShutdownDeadline deadline);
ShutdownDeadline shutdown_deadline();

}  // namespace core::engine
