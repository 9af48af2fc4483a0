/*
 * Words an exit status, moves a child's handles between objects and waits for its end by polling
 * try_wait. A moved-from object is left with id 0 and kNoHandle, so no two objects release the
 * same handle.
 */
#include "platform/child_process.h"

#include <fmt/format.h>

#include <thread>
#include <utility>

// The back ends (linux/, win32/) start, query, write and release; the rest is shared.

namespace core::platform {

std::string exit_status_text(const ExitStatus& status) {
    if (status.signalled) {
        return fmt::format("signal: {}", status.code);
    }
    // In decimal, 0xc0000005 would read 3221225473.
    if ((status.code & 0x80000000u) != 0) {
        return fmt::format("exit code: {:#x}", status.code);
    }
    return fmt::format("exit code: {}", status.code);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : id_(std::exchange(other.id_, 0)),
      input_(std::exchange(other.input_, kNoHandle)),
      process_(std::exchange(other.process_, kNoHandle)),
      status_(std::exchange(other.status_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The old handles go first, since the assignments below overwrite the only record of them.
        release();
        id_ = std::exchange(other.id_, 0);
        input_ = std::exchange(other.input_, kNoHandle);
        process_ = std::exchange(other.process_, kNoHandle);
        status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    release();
}

std::optional<ExitStatus> ChildProcess::wait_for(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto status = try_wait();
        if (status.ok() && status->has_value()) {
            return **status;
        }
        // An error gives the same absent result as a timeout. The status is asked before the
        // clock, so a zero limit still checks once.
        if (!status.ok() || std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace core::platform
