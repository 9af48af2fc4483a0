#pragma once

#include <spdlog/formatter.h>
#include <spdlog/sinks/sink.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace core::util {

// A log output that never makes the logging thread wait on the disk: the caller formats the
// line and queues it; one background thread writes queued lines to the stream in order. A
// line that finds the queue full is dropped.
class NonBlockingSink final : public spdlog::sinks::sink {
  public:
    static constexpr std::size_t default_capacity = 128'000;

    explicit NonBlockingSink(std::unique_ptr<std::ostream> out,
                             std::size_t capacity = default_capacity);
    ~NonBlockingSink() override;

    NonBlockingSink(const NonBlockingSink&) = delete;
    NonBlockingSink& operator=(const NonBlockingSink&) = delete;

    void log(const spdlog::details::log_msg& msg) override;
    // The writer flushes after every batch; nothing to wait for here.
    void flush() override {}
    void set_pattern(const std::string& pattern) override;
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override;

    // Writes out the queued lines and ends the writer; later lines are dropped. Idempotent.
    void shutdown();

  private:
    void run();

    const std::size_t capacity_;
    std::unique_ptr<std::ostream> out_;  // the writer thread's alone

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    std::unique_ptr<spdlog::formatter> formatter_;
    bool stopping_ = false;

    std::once_flag shutdown_once_;
    std::thread writer_;
};

}  // namespace core::util
