#include "util/non_blocking_sink.h"

#include <spdlog/pattern_formatter.h>

#include <utility>

namespace core::util {

NonBlockingSink::NonBlockingSink(std::unique_ptr<std::ostream> out, std::size_t capacity)
    : capacity_(capacity),
      out_(std::move(out)),
      formatter_(std::make_unique<spdlog::pattern_formatter>()),
      writer_([this] { run(); }) {}

NonBlockingSink::~NonBlockingSink() {
    shutdown();
}

void NonBlockingSink::log(const spdlog::details::log_msg& msg) {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= capacity_) {
        return;
    }
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    queue_.emplace_back(formatted.data(), formatted.size());
    wake_.notify_one();
}

void NonBlockingSink::set_pattern(const std::string& pattern) {
    set_formatter(std::make_unique<spdlog::pattern_formatter>(pattern));
}

void NonBlockingSink::set_formatter(std::unique_ptr<spdlog::formatter> formatter) {
    std::lock_guard lock(mutex_);
    formatter_ = std::move(formatter);
}

void NonBlockingSink::shutdown() {
    std::call_once(shutdown_once_, [this] {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        writer_.join();
    });
}

void NonBlockingSink::run() {
    std::deque<std::string> batch;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                break;  // stopping, and everything is written
            }
            batch.swap(queue_);
        }
        for (const std::string& line : batch) {
            out_->write(line.data(), static_cast<std::streamsize>(line.size()));
        }
        out_->flush();
        batch.clear();
    }
    out_.reset();  // closes the file, which Windows would otherwise keep locked
}

}  // namespace core::util
