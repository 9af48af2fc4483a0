#include "util/non_blocking_sink.h"

#include <spdlog/pattern_formatter.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

namespace core::util {

NonBlockingSink::NonBlockingSink(std::unique_ptr<std::ostream> out, std::size_t capacity,
                                 std::string name)
    : capacity_(capacity),
      name_(std::move(name)),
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
    ++queued_;
    wake_.notify_one();
}

void NonBlockingSink::flush() {
    std::unique_lock lock(mutex_);
    const std::uint64_t wanted = queued_;
    written_changed_.wait_for(lock, flush_bound, [&] { return written_ >= wanted; });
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
        errno = 0;
        for (const std::string& line : batch) {
            out_->write(line.data(), static_cast<std::streamsize>(line.size()));
        }
        out_->flush();
        note_write_result();
        {
            std::lock_guard lock(mutex_);
            written_ += batch.size();
        }
        written_changed_.notify_all();
        batch.clear();
    }
    out_.reset();  // closes the file, which Windows would otherwise keep locked
}

void NonBlockingSink::note_write_result() {
    if (*out_) {
        failing_ = false;
        return;
    }
    const int error = errno;
    out_->clear();  // the next batch tries again: the disk may have room by then
    if (failing_) {
        return;
    }
    failing_ = true;
    const std::string reason =
        error != 0 ? std::error_code(error, std::generic_category()).message() : "write failed";
    const std::string line =
        "Writing the log file" + (name_.empty() ? std::string() : " " + name_) +
        " failed: " + reason +
        "; its lines are lost until a write succeeds (standard output keeps them)\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace core::util
