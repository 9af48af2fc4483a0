#pragma once

#include <spdlog/formatter.h>
#include <spdlog/sinks/sink.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace core::util {

// A log output that never makes the logging thread wait on the disk: the caller formats the
// line and queues it; one background thread writes queued lines to the stream in order. A
// line that finds the queue full is dropped. Writes that start failing (a full disk) are said
// once on standard error, naming `name`, and again only after one succeeded in between.
class NonBlockingSink final : public spdlog::sinks::sink {
  public:
    static constexpr std::size_t default_capacity = 128'000;
    // The longest flush() waits for the writer, which may itself wait on a slow disk.
    static constexpr std::chrono::seconds flush_bound{2};

    explicit NonBlockingSink(std::unique_ptr<std::ostream> out,
                             std::size_t capacity = default_capacity, std::string name = {});
    ~NonBlockingSink() override;

    NonBlockingSink(const NonBlockingSink&) = delete;
    NonBlockingSink& operator=(const NonBlockingSink&) = delete;

    void log(const spdlog::details::log_msg& msg) override;
    // Waits until the lines queued before the call are written, at most flush_bound.
    void flush() override;
    void set_pattern(const std::string& pattern) override;
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override;

    // Writes out the queued lines and ends the writer; later lines are dropped. Idempotent.
    void shutdown();

  private:
    void run();
    // After a batch: says on standard error when writes began to fail.
    void note_write_result();

    const std::size_t capacity_;
    const std::string name_;
    std::unique_ptr<std::ostream> out_;  // the writer thread's alone
    bool failing_ = false;               // the writer thread's alone

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_changed_;
    std::deque<std::string> queue_;
    std::uint64_t queued_ = 0;   // lines ever queued
    std::uint64_t written_ = 0;  // lines the writer has handed to the stream
    std::unique_ptr<spdlog::formatter> formatter_;
    bool stopping_ = false;

    std::once_flag shutdown_once_;
    std::thread writer_;
};

}  // namespace core::util
