#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace core::util {
class NonBlockingSink;
}  // namespace core::util

namespace core::platform {

// Keeps the background log writer running. Releasing it writes out the lines still queued and
// ends the writer; lines logged after that reach standard output only.
class LoggerGuard {
  public:
    // A null writer: the log file could not be opened and only standard output is written.
    // Releasing the guard also gives `console`, when there is one, a bounded moment to write
    // out what it holds.
    explicit LoggerGuard(std::shared_ptr<util::NonBlockingSink> writer,
                         std::shared_ptr<util::NonBlockingSink> console = nullptr);
    LoggerGuard(LoggerGuard&& other) noexcept;
    LoggerGuard& operator=(LoggerGuard&& other) noexcept;
    LoggerGuard(const LoggerGuard&) = delete;
    LoggerGuard& operator=(const LoggerGuard&) = delete;
    ~LoggerGuard();

    // False when the log goes to standard output only.
    bool has_file() const { return writer_ != nullptr; }

  private:
    void release();

    std::shared_ptr<util::NonBlockingSink> writer_;
    std::shared_ptr<util::NonBlockingSink> console_;
};

// Starts this role's log: a new file `file_name` in the data directory (the previous run's
// log is kept as `previous_log_name`, replacing the one kept before) and standard output, filtered
// by SPDLOG_LEVEL ("info" when absent or malformed); NO_COLOR set non-empty turns colour codes off.
// A log that another running process still writes is left alone: this one then writes
// `other_log_name` (2, 3, ...) and says so. A previous log that cannot be moved aside stays at
// the start of the new one, which says why. Standard output is written on a thread of its own
// and drops what it cannot take in time, so that a console nobody reads never holds up a
// thread that logs.
// Absent when a logger was installed before in this process; the running log is then left alone.
std::optional<LoggerGuard> init_logger(std::string_view file_name);

// Writes `text` to standard error the way the log writes standard output: on a thread of its
// own, dropped when standard error takes nothing for long, so the caller never waits on it.
void say_on_standard_error(std::string text);

}  // namespace core::platform
