#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "util/result.h"

namespace core::platform {

// A program running with a pipe from this process as its standard input, its standard output
// discarded and its standard error this process's own. Every wait on it is bounded: a
// program that stops reading or never ends is ended by its owner, never waited for without
// end.
class PipedChild {
  public:
    // Starts `program` (looked up on the program search path when it names no folder). Each
    // argument reaches the program as exactly one argument and no shell sees them. Linux: in
    // a process group of its own, with default signal handling; Windows: in a job of its own
    // that ends with this process. The system's error text when the program cannot be
    // started.
    static util::Result<PipedChild> start(const std::filesystem::path& program,
                                          const std::vector<std::filesystem::path>& arguments);

    PipedChild(PipedChild&&) noexcept;
    PipedChild& operator=(PipedChild&&) noexcept;
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;
    // A program nobody waited for is ended and reaped, so none outlives its owner unseen.
    ~PipedChild();

    std::uint32_t pid() const;

    // Writes `bytes`, however many pieces the pipe takes them in, until all are taken or the
    // program has taken none for `stall_limit` (stopped, or alive but not reading): how many
    // were taken, fewer than all only after such a stall. An error once the program has
    // stopped reading (the pipe is broken) or the input was closed; a broken pipe never
    // raises a signal in this process.
    util::Result<std::size_t> write(std::span<const std::uint8_t> bytes,
                                    std::chrono::milliseconds stall_limit);
    // The program sees the end of its input.
    void close_input();
    bool input_open() const;

    // Closes the input and waits up to `limit` for the program's end: its exit code (on Linux
    // 128 + the signal number for a program ended by a signal), or none while it still runs.
    // Once it ended, every later call gives the same code.
    util::Result<std::optional<int>> wait_for(std::chrono::milliseconds limit);

    // Ends the program and every process of its group (Windows: of its job) at once, without
    // asking, and reaps it; nothing when it was reaped already. Safe from any thread while
    // another one writes or waits, which then fail or see the end soon.
    void kill();

  private:
    struct Impl;
    explicit PipedChild(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace core::platform
