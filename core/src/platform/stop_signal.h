#pragma once

#include "util/result.h"

#include <functional>
#include <memory>

namespace core::platform {

// Turns the requests to end this process into a call: `on_stop` runs on a thread of its own
// each time the process gets SIGINT or SIGTERM (Linux), or Ctrl+C, Ctrl+Break or the closing
// of its console (Windows). While the watch lives these requests no longer end the process by
// themselves; when it goes, the handling before it comes back. One watch per process at a
// time: a second start fails.
class StopSignalWatch {
  public:
    static util::Result<StopSignalWatch> start(std::function<void()> on_stop);

    StopSignalWatch(StopSignalWatch&&) noexcept;
    StopSignalWatch& operator=(StopSignalWatch&&) noexcept;
    StopSignalWatch(const StopSignalWatch&) = delete;
    StopSignalWatch& operator=(const StopSignalWatch&) = delete;
    ~StopSignalWatch();

    struct State;

  private:
    explicit StopSignalWatch(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Linux: a write to a pipe whose reader has gone fails with an error instead of ending the
// process with SIGPIPE. Nothing on Windows, where that is how writes fail anyway.
void ignore_broken_pipe();

}  // namespace core::platform
