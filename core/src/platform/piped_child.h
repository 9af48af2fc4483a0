#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "util/result.h"

namespace core::platform {

// A program running with a pipe from this process as its standard input, its standard output
// discarded and its standard error this process's own.
class PipedChild {
  public:
    // Starts `program` (looked up on the program search path when it names no folder). Each
    // argument reaches the program as exactly one argument and no shell sees them. The
    // system's error text when the program cannot be started.
    static util::Result<PipedChild> start(const std::filesystem::path& program,
                                          const std::vector<std::filesystem::path>& arguments);

    PipedChild(PipedChild&&) noexcept;
    PipedChild& operator=(PipedChild&&) noexcept;
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;
    // A program nobody waited for is ended and reaped, so none outlives its owner unseen.
    ~PipedChild();

    // Writes all of `bytes`, however many pieces the pipe takes them in. An error once the
    // program has stopped reading (the pipe is broken) or the input was closed; a broken
    // pipe never raises a signal in this process.
    util::Result<void> write(std::span<const std::uint8_t> bytes);
    // The program sees the end of its input.
    void close_input();
    bool input_open() const;

    // Closes the input and waits for the program's end: its exit code (on Linux 128 + the
    // signal number for a program ended by a signal).
    util::Result<int> wait();

  private:
    struct Impl;
    explicit PipedChild(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace core::platform
