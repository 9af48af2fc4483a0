#pragma once

#include "util/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::platform {

// How a program ended.
struct ExitStatus {
    bool signalled = false;  // Linux: ended by a signal, `code` being its number
    std::uint32_t code = 0;

    bool operator==(const ExitStatus&) const = default;
};

// "exit code: 3"; a code with its highest bit set (a Windows status) in hexadecimal,
// "exit code: 0xc0000005"; "signal: 9" for a signal.
std::string exit_status_text(const ExitStatus& status);

// A program started by this process whose standard input is a pipe this object writes;
// standard output and error are this process's own. Releasing it closes the pipe and the
// handles but neither ends nor waits for the program: call kill_and_wait or wait until it
// ended first, or it runs on (and, on Linux, stays unreaped until this process ends).
class ChildProcess {
  public:
    // Starts `program` with `arguments`, each reaching it as exactly one argument; no shell
    // sees them. The system's error text when it cannot be started.
    static util::Result<ChildProcess> spawn(const std::filesystem::path& program,
                                            const std::vector<std::string>& arguments);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    std::uint32_t id() const { return id_; }

    // False once the pipe was closed, by close_input or by a failed write.
    bool has_input() const { return input_ != kNoHandle; }
    // Writes all of `bytes` to the program's standard input. A write that fails (the program
    // stopped reading or ended) closes the pipe for good.
    util::Result<void> write_input(std::string_view bytes);
    // The program then sees the end of its input.
    void close_input();

    // The exit status once the program ended, absent while it runs; never blocks. The first
    // status seen is kept, so asking again gives the same answer.
    util::Result<std::optional<ExitStatus>> try_wait();
    // Waits at most `limit` for the end of the program.
    std::optional<ExitStatus> wait_for(std::chrono::milliseconds limit);
    // Ends the program at once (SIGKILL, TerminateProcess) and waits for it; errors are
    // ignored.
    void kill_and_wait();

  private:
    ChildProcess() = default;
    void release() noexcept;

    static constexpr std::intptr_t kNoHandle = -1;

    std::uint32_t id_ = 0;
    std::intptr_t input_ = kNoHandle;    // write end of the pipe: a descriptor or a HANDLE
    std::intptr_t process_ = kNoHandle;  // Windows: the process HANDLE
    std::optional<ExitStatus> status_;
};

}  // namespace core::platform
