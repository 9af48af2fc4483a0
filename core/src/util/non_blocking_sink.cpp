/*
 * Passes formatted lines from logging threads to one writer thread through a bounded queue.
 * Callers hold the mutex while they check for room, format and queue; the writer takes the whole
 * queue in one swap and writes to the stream without the mutex, so a slow stream does not block
 * callers. Two running counters, lines queued and lines written, let a flush know when its lines
 * are through. Shutdown lets the writer empty the queue before joining it.
 */
#include "util/non_blocking_sink.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace core::util {

namespace {

// The colours a terminal shows each level in, as spdlog's own console outputs do.
std::string_view colour_code(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
            return "\033[37m";
        case spdlog::level::debug:
            return "\033[36m";
        case spdlog::level::info:
            return "\033[32m";
        case spdlog::level::warn:
            return "\033[33m\033[1m";
        case spdlog::level::err:
            return "\033[31m\033[1m";
        case spdlog::level::critical:
            return "\033[1m\033[41m";
        default:
            return "\033[m";
    }
}

constexpr std::string_view kColourEnd = "\033[m";

std::string dropped_text(std::uint64_t count, const std::string& name) {
    return fmt::format("{} log line{} dropped here: {} did not take {} in time", count,
                       count == 1 ? "" : "s", name.empty() ? "the output" : name,
                       count == 1 ? "it" : "them");
}

}  // namespace

// The writer thread starts in the last initializer, and writer_ is also declared last in the
// class, so each member that run() touches is built before the thread can use it.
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
    // Checked before formatting, so a line that will be dropped costs no formatting work. It also
    // puts the note about lost lines ahead of this line.
    if (!make_room(&msg)) {
        return;
    }
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    const std::string_view text(formatted.data(), formatted.size());
    // The formatter fills in the colour range while formatting, so it can be read only after
    // format(). A pattern without colour markers leaves an empty range, and the line is queued
    // plain.
    if (!colour_ || msg.color_range_end <= msg.color_range_start ||
        msg.color_range_end > text.size()) {
        queue(std::string(text));
        return;
    }
    std::string coloured;
    // The 16 spare bytes hold the longest codes used here: 9 for the level (warn, err or critical)
    // and 3 for the end.
    coloured.reserve(text.size() + 16);
    coloured += text.substr(0, msg.color_range_start);
    coloured += colour_code(msg.level);
    coloured += text.substr(msg.color_range_start, msg.color_range_end - msg.color_range_start);
    coloured += kColourEnd;
    coloured += text.substr(msg.color_range_end);
    queue(std::move(coloured));
}

void NonBlockingSink::write_text(std::string text) {
    std::lock_guard lock(mutex_);
    if (make_room(nullptr)) {
        queue(std::move(text));
    }
}

bool NonBlockingSink::make_room(const spdlog::details::log_msg* msg) {
    if (stopping_) {
        return false;
    }
    // Counts only waiting entries. A batch the writer has already swapped out no longer takes up
    // room, so more than capacity_ lines can be in memory at once.
    if (queue_.size() >= capacity_) {
        ++dropped_;
        return false;
    }
    if (dropped_ == 0) {
        return true;
    }
    // The note is queued on top of the line it precedes, so the queue can pass its capacity by
    // one: with capacity 10 and 9 waiting, the note and the line make 11.
    const std::string text = dropped_text(dropped_, name_);
    dropped_ = 0;
    if (msg == nullptr) {
        queue("[" + text + "]\n");
        return true;
    }
    // A log line of its own, so that it reads like its neighbours.
    const spdlog::details::log_msg note(
        msg->time, spdlog::source_loc{__FILE__, __LINE__, static_cast<const char*>(__func__)},
        "core::util::logger", spdlog::level::warn, text);
    spdlog::memory_buf_t formatted;
    formatter_->format(note, formatted);
    queue(std::string(formatted.data(), formatted.size()));
    return true;
}

void NonBlockingSink::queue(std::string text) {
    queue_.push_back(std::move(text));
    // Notes about lost lines count here too, which keeps queued_ comparable with written_, where
    // whole batches are added. Callers hold the mutex.
    ++queued_;
    wake_.notify_one();
}

void NonBlockingSink::flush() {
    std::unique_lock lock(mutex_);
    // A snapshot, so lines that other threads queue during the wait do not prolong it.
    const std::uint64_t wanted = queued_;
    // An empty stalled_at_ never equals a number, so the shortcut applies only after a wait ran
    // out and while written_ has not changed since.
    if (written_ >= wanted || stalled_at_ == written_) {
        return;
    }
    if (!written_changed_.wait_for(lock, flush_bound, [&] { return written_ >= wanted; })) {
        stalled_at_ = written_;
    }
}

void NonBlockingSink::set_pattern(const std::string& pattern) {
    set_formatter(std::make_unique<spdlog::pattern_formatter>(pattern));
}

void NonBlockingSink::set_formatter(std::unique_ptr<spdlog::formatter> formatter) {
    std::lock_guard lock(mutex_);
    formatter_ = std::move(formatter);
}

void NonBlockingSink::set_colour(bool colour) {
    std::lock_guard lock(mutex_);
    colour_ = colour;
}

void NonBlockingSink::set_failure_report(FailureReport report) {
    std::lock_guard lock(mutex_);
    report_ = std::move(report);
}

void NonBlockingSink::shutdown() {
    std::call_once(shutdown_once_, [this] {
        {
            // Set under the mutex so the change cannot fall between the writer's test of its
            // condition and its going to sleep, where the wake-up would be lost.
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
            // Being woken to stop is not enough to leave: lines still queued are written first,
            // and the loop ends on the next pass that finds nothing.
            if (queue_.empty()) {
                break;  // stopping, and everything is written
            }
            // The batch is empty at this point, so the swap leaves an empty queue for the callers
            // at little cost under the lock.
            batch.swap(queue_);
        }
        // Cleared so that an error left by earlier work on this thread is not reported as the
        // cause of a failed write.
        errno = 0;
        for (const std::string& line : batch) {
            out_->write(line.data(), static_cast<std::streamsize>(line.size()));
        }
        out_->flush();
        note_write_result();
        {
            std::lock_guard lock(mutex_);
            // Counts lines handed over even if the stream refused them; otherwise a flush would
            // wait in vain for lines that are lost. The count moves a whole batch at a time.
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
    // Saved first, before later calls can overwrite it.
    const int error = errno;
    out_->clear();  // the next batch tries again: the disk may have room by then
    if (failing_) {
        return;
    }
    failing_ = true;
    std::optional<FailureReport> report;
    {
        // The report is copied and then called without the mutex, because a report that logs back
        // into this sink would otherwise lock it twice on the same thread.
        std::lock_guard lock(mutex_);
        report = report_;
    }
    // Tells apart two cases: a report that was set but is empty means silence, while none set at
    // all falls through to standard error.
    if (report && !*report) {
        return;
    }
    const std::string reason =
        error != 0 ? std::error_code(error, std::generic_category()).message() : "write failed";
    const std::string line =
        "Writing the log file" + (name_.empty() ? std::string() : " " + name_) +
        " failed: " + reason +
        "; its lines are lost until a write succeeds (standard output keeps them)\n";
    if (report) {
        (*report)(line);
    } else {
        std::fputs(line.c_str(), stderr);
    }
}

}  // namespace core::util
