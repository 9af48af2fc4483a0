#pragma once

#include "util/result.h"

#include <functional>
#include <memory>

namespace core::platform {

// Turns the requests to end this process into a call: SIGINT, SIGTERM and SIGHUP (Linux), or
// Ctrl+C, Ctrl+Break and the closing of its console (Windows). While the watch lives these
// requests no longer end the process by themselves; when it goes, the handling before it
// comes back. One watch per process at a time: a second start fails.
//
// A process starts its watch first thing, before it knows what a stop will mean, and sets
// the call later: a request that comes in between waits for it.
class StopSignalWatch {
  public:
    // Watches with no call yet.
    static util::Result<StopSignalWatch> start();
    static util::Result<StopSignalWatch> start(std::function<void()> on_stop);

    StopSignalWatch(StopSignalWatch&&) noexcept;
    StopSignalWatch& operator=(StopSignalWatch&&) noexcept;
    StopSignalWatch(const StopSignalWatch&) = delete;
    StopSignalWatch& operator=(const StopSignalWatch&) = delete;
    ~StopSignalWatch();

    // What each request does from now on, on a thread of the watch's own. A request that came
    // while there was no call runs it once at once, on the calling thread. An empty call
    // makes requests wait again. The call must own what it uses: it may run until the watch
    // goes.
    void on_stop(std::function<void()> call);

    // Whether any request came since the start.
    bool requested() const;

    // For a process that has no shutdown of its own: the watch ends, and a request that came
    // and was never handled now meets the handling before the watch (which, by default, ends
    // the process as that request does).
    static void hand_back(StopSignalWatch watch);

    struct State;

  private:
    explicit StopSignalWatch(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Linux: a write to a pipe whose reader has gone fails with an error instead of ending the
// process with SIGPIPE. Nothing on Windows, where that is how writes fail anyway.
void ignore_broken_pipe();

}  // namespace core::platform
