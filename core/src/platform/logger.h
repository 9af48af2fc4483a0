#pragma once

#include <memory>
#include <optional>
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
    explicit LoggerGuard(std::shared_ptr<util::NonBlockingSink> writer);
    LoggerGuard(LoggerGuard&& other) noexcept;
    LoggerGuard& operator=(LoggerGuard&& other) noexcept;
    LoggerGuard(const LoggerGuard&) = delete;
    LoggerGuard& operator=(const LoggerGuard&) = delete;
    ~LoggerGuard();

    // False when the log goes to standard output only.
    bool has_file() const { return writer_ != nullptr; }

  private:
    std::shared_ptr<util::NonBlockingSink> writer_;
};

// Starts this role's log: a new file `file_name` in the data directory (the previous run's
// log is kept as `previous_log_name`, replacing the one kept before) and standard output, filtered
// by SPDLOG_LEVEL ("info" when absent or malformed); NO_COLOR set non-empty turns colour codes off.
// Absent when a logger was installed before in this process; the running log is then left alone.
std::optional<LoggerGuard> init_logger(std::string_view file_name);

}  // namespace core::platform
