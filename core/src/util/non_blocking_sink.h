#pragma once

#include <spdlog/formatter.h>
#include <spdlog/sinks/sink.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace core::util {

// A log output that never makes the logging thread wait on what it writes to (a slow disk, a
// pipe nobody reads): the caller formats the line and queues it; one background thread writes
// queued lines to the stream in order. A line that finds the queue full is dropped, and the
// next line that fits is preceded by one that says how many were lost. Writes that start
// failing (a full disk) are said once, naming `name`, and again only after one succeeded in
// between.
class NonBlockingSink final : public spdlog::sinks::sink {
  public:
    static constexpr std::size_t default_capacity = 128'000;
    // The longest flush() waits for the writer, which may itself wait on a slow disk.
    static constexpr std::chrono::seconds flush_bound{2};

    // Where the line about failing writes goes; empty: said nowhere (an output that is itself
    // the console).
    using FailureReport = std::function<void(const std::string& line)>;

    // Failing writes are said on standard error until set_failure_report changes it.
    explicit NonBlockingSink(std::unique_ptr<std::ostream> out,
                             std::size_t capacity = default_capacity, std::string name = {});
    ~NonBlockingSink() override;

    NonBlockingSink(const NonBlockingSink&) = delete;
    NonBlockingSink& operator=(const NonBlockingSink&) = delete;

    void log(const spdlog::details::log_msg& msg) override;
    // Queues `text` as it is, under the same bound, for output that is not a log line.
    void write_text(std::string text);
    // Waits until the lines queued before the call are written, at most flush_bound. Once a
    // wait ran out, later ones return at once until the writer has moved on: a stream that
    // never takes anything costs one wait, not one per flush.
    void flush() override;
    void set_pattern(const std::string& pattern) override;
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override;
    // Terminal colour codes around each line's level.
    void set_colour(bool colour);
    void set_failure_report(FailureReport report);

    // Writes out the queued lines and ends the writer; later lines are dropped. Idempotent.
    // Waits for the writer, however long its stream takes: an output that may never take its
    // lines is left running instead.
    void shutdown();

  private:
    void run();
    // With the lock held: whether one more entry fits, queuing the line about the ones lost
    // before it first.
    bool make_room(const spdlog::details::log_msg* msg);
    void queue(std::string text);
    // After a batch: says when writes began to fail.
    void note_write_result();

    const std::size_t capacity_;
    const std::string name_;
    std::unique_ptr<std::ostream> out_;  // the writer thread's alone
    bool failing_ = false;               // the writer thread's alone

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_changed_;
    std::deque<std::string> queue_;
    std::uint64_t queued_ = 0;                 // lines ever queued
    std::uint64_t written_ = 0;                // lines the writer has handed to the stream
    std::uint64_t dropped_ = 0;                // lines lost since the last one that fitted
    std::optional<std::uint64_t> stalled_at_;  // written_ when a flush last ran out of time
    std::unique_ptr<spdlog::formatter> formatter_;
    bool colour_ = false;
    std::optional<FailureReport> report_;  // none: standard error
    bool stopping_ = false;

    std::once_flag shutdown_once_;
    std::thread writer_;
};

}  // namespace core::util
