/*
 * Checks a log sink that queues lines for a separate writer, so that a slow or stuck output does
 * not hold up the caller. Special stream buffers stand in for the output: one blocks until a gate
 * opens, another fails on demand. The tests compare the exact text written, including the notice
 * that counts dropped lines, and look at where failed writes are reported. Most end with
 * shutdown(), which drains the queue, before they read the buffer. The buffer has to outlive the
 * sink's use of it, because the stream only points to it.
 */
#include "util/non_blocking_sink.h"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using core::util::NonBlockingSink;

// A stream buffer whose writes wait until the test opens the gate, to stand for a slow disk.
class GatedBuffer : public std::stringbuf {
  public:
    // Returns once the first write has begun. writing_ is never cleared, so later calls return at
    // once.
    void wait_until_writing() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return writing_; });
    }
    void open_gate() {
        std::lock_guard lock(mutex_);
        // The gate never closes again, so all later writes go straight through.
        open_ = true;
        changed_.notify_all();
    }
    // Waits until what was written holds `text`.
    void wait_for(const std::string& text) {
        std::unique_lock lock(mutex_);
        // The text is read under the same mutex that xsputn holds while it appends, so a
        // half-written buffer is never searched.
        changed_.wait(lock, [&] { return str().find(text) != std::string::npos; });
    }

  protected:
    // Announces the write, then waits for the gate. The wait releases the mutex, without which the
    // test could not get in to open it. The second notification comes after the text is stored and
    // wakes wait_for.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::unique_lock lock(mutex_);
        writing_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        const std::streamsize written = std::stringbuf::xsputn(s, n);
        changed_.notify_all();
        return written;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool writing_ = false;
    bool open_ = false;
};

struct Setup {
    std::shared_ptr<NonBlockingSink> sink;
    spdlog::logger logger;
};

Setup make(std::streambuf* buffer, std::size_t capacity) {
    auto sink = std::make_shared<NonBlockingSink>(std::make_unique<std::ostream>(buffer), capacity);
    // The pattern leaves just the message and a line end, so a test can compare the whole output.
    sink->set_pattern("%v");
    spdlog::logger logger("core::test", sink);
    logger.set_level(spdlog::level::trace);
    return {sink, logger};
}

std::string lines(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) {
        text += "line " + std::to_string(i) + spdlog::details::os::default_eol;
    }
    return text;
}

TEST(NonBlockingSink, WritesEveryLineInOrderBeforeShutdownReturns) {
    std::stringbuf buffer;
    auto [sink, logger] = make(&buffer, NonBlockingSink::default_capacity);
    for (int i = 1; i <= 5000; ++i) {
        logger.info("line {}", i);
    }
    sink->shutdown();
    EXPECT_EQ(buffer.str(), lines(1, 5000));
    // A line logged after shutdown is dropped without a trace, and a second shutdown is harmless.
    logger.info("after shutdown");
    sink->shutdown();
    EXPECT_EQ(buffer.str(), lines(1, 5000));
}

TEST(NonBlockingSink, FullQueueDropsNewLinesWithoutWaiting) {
    GatedBuffer buffer;
    auto [sink, logger] = make(&buffer, 3);
    logger.info("line {}", 1);
    buffer.wait_until_writing();  // line 1 has left the queue and is stuck on the "disk"
    for (int i = 2; i <= 6; ++i) {
        logger.info("line {}", i);  // 2..4 fill the queue, 5 and 6 find it full
    }
    buffer.open_gate();
    sink->shutdown();
    EXPECT_EQ(buffer.str(), lines(1, 4));
}

// A stream that takes nothing for a while (a pipe nobody reads): the callers go on, and once it
// takes lines again the first one that fits is preceded by the count of those lost.
TEST(NonBlockingSink, LinesLostToAStuckStreamAreCountedOnceItMovesAgain) {
    GatedBuffer buffer;
    auto [sink, logger] = make(&buffer, 3);
    logger.info("line {}", 1);
    buffer.wait_until_writing();
    for (int i = 2; i <= 9; ++i) {
        logger.info("line {}", i);  // 2..4 fill the queue, 5..9 are lost
    }
    sink->flush();              // gives up on the stuck stream
    sink->flush();              // and does not wait on it again
    sink->write_text("raw\n");  // lost too
    buffer.open_gate();
    buffer.wait_for("line 4");  // the queue is empty again
    logger.info("line {}", 10);
    sink->write_text("raw\n");
    sink->shutdown();
    const std::string eol = spdlog::details::os::default_eol;
    EXPECT_EQ(buffer.str(), lines(1, 4) +
                                "6 log lines dropped here: the output did not take them "
                                "in time" +
                                eol + "line 10" + eol + "raw\n");
}

TEST(NonBlockingSink, RawTextLostToAFullQueueIsCountedInBrackets) {
    GatedBuffer buffer;
    // The last argument names the output in the notice; without it the notice says "the output".
    // With room for one entry, "first" is being written, "second" is queued and "lost" finds no
    // place.
    auto sink = std::make_shared<NonBlockingSink>(std::make_unique<std::ostream>(&buffer), 1,
                                                  "standard error");
    sink->write_text("first\n");
    buffer.wait_until_writing();
    sink->write_text("second\n");
    sink->write_text("lost\n");
    buffer.open_gate();
    // The flush empties the queue, so that "third" is sure to fit and brings the notice with it.
    sink->flush();
    sink->write_text("third\n");
    sink->shutdown();
    EXPECT_EQ(buffer.str(),
              "first\nsecond\n[1 log line dropped here: standard error did not take it in "
              "time]\nthird\n");
}

TEST(NonBlockingSink, ColourCodesMarkTheLevelOnlyWhenAsked) {
    for (const bool colour : {false, true}) {
        SCOPED_TRACE(colour);
        std::stringbuf buffer;
        auto [sink, logger] = make(&buffer, NonBlockingSink::default_capacity);
        // The %^ and %$ marks enclose the part to be coloured, here the level name. With colour
        // on, a warning becomes bold yellow and an error bold red, followed by a reset; with
        // colour off the marks leave nothing behind.
        sink->set_pattern("[%^%l%$] %v");
        sink->set_colour(colour);
        logger.warn("careful");
        logger.error("broken");
        sink->shutdown();
        const std::string eol = spdlog::details::os::default_eol;
        EXPECT_EQ(buffer.str(), colour ? "[\033[33m\033[1mwarning\033[m] careful" + eol +
                                             "[\033[31m\033[1merror\033[m] broken" + eol
                                       : "[warning] careful" + eol + "[error] broken" + eol);
    }
}

TEST(NonBlockingSink, FlushReturnsOnceTheLinesQueuedBeforeAreWritten) {
    std::stringbuf buffer;
    auto [sink, logger] = make(&buffer, NonBlockingSink::default_capacity);
    for (int i = 1; i <= 300; ++i) {
        logger.info("line {}", i);
    }
    sink->flush();
    // The buffer can be read here without a shutdown, since flush has waited for all 300 lines.
    EXPECT_EQ(buffer.str(), lines(1, 300));
    sink->shutdown();
    sink->flush();  // nothing left to wait for
}

// How many lines of standard error a run of `body` wrote, and the text.
template <class Body>
std::pair<std::size_t, std::string> standard_error_of(Body body) {
    ::testing::internal::CaptureStderr();
    // The body has to shut its sink down itself, or a late report from the writer could miss the
    // capture.
    body();
    std::string text = ::testing::internal::GetCapturedStderr();
    return {static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), text};
}

// A full disk: every write fails, batch after batch, and one line says so.
TEST(NonBlockingSink, AFileWhoseWritesFailIsSaidOnceOnStandardError) {
#ifdef _WIN32
    GTEST_SKIP() << "needs /dev/full";
#endif
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "needs /dev/full";
    }
    const auto [count, text] = standard_error_of([] {
        auto sink =
            std::make_shared<NonBlockingSink>(std::make_unique<std::ofstream>("/dev/full"),
                                              NonBlockingSink::default_capacity, "/dev/full");
        spdlog::logger logger("core::test", sink);
        // Flushing after each batch spreads the failures over separate writes, so a report for
        // each failure would give more than one line.
        for (int batch = 0; batch < 5; ++batch) {
            for (int i = 0; i < 2000; ++i) {
                logger.info("line {} of batch {}", i, batch);
            }
            sink->flush();
        }
        sink->shutdown();
    });
    EXPECT_EQ(count, 1u) << text;
    EXPECT_THAT(text, ::testing::HasSubstr("Writing the log file /dev/full failed: "));
    // The system's own text for a full disk has to be in the line, so the cause is passed on and
    // not just the failure.
    EXPECT_THAT(text,
                ::testing::HasSubstr(std::error_code(ENOSPC, std::generic_category()).message()));
}

// Writes that fail, succeed, then fail again: said once for each time they began to fail.
class SwitchedBuffer : public std::stringbuf {
  public:
    // Atomic because the test changes it while the sink's writer may be reading it on another
    // thread.
    std::atomic<bool> failing{false};

  protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        // Taking 0 characters makes the stream treat the write as failed, and the text is lost.
        return failing ? 0 : std::stringbuf::xsputn(s, n);
    }
};

TEST(NonBlockingSink, WritesThatFailAgainAfterASuccessAreSaidAgain) {
    SwitchedBuffer buffer;
    const auto [count, text] = standard_error_of([&buffer] {
        auto [sink, logger] = make(&buffer, NonBlockingSink::default_capacity);
        // The first two failures are one run and the fourth write starts another, which makes two
        // reports. The third and fifth writes succeed and leave the two "failing false" lines.
        for (const bool failing : {true, true, false, true, false}) {
            buffer.failing = failing;
            logger.info("failing {}", failing);
            // Each line is flushed before the switch changes, so it is written under its own
            // setting.
            sink->flush();
        }
        sink->shutdown();
    });
    EXPECT_EQ(count, 2u) << text;
    const std::string line = std::string("failing false") + spdlog::details::os::default_eol;
    EXPECT_EQ(buffer.str(), line + line);
}

// A failure report replaces standard error; an empty one keeps the failure unsaid.
TEST(NonBlockingSink, FailingWritesAreSaidWhereTheReportSends) {
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent);
        SwitchedBuffer buffer;
        std::vector<std::string> reported;
        const auto [count, text] = standard_error_of([&] {
            auto [sink, logger] = make(&buffer, NonBlockingSink::default_capacity);
            if (silent) {
                sink->set_failure_report({});
            } else {
                sink->set_failure_report(
                    [&reported](const std::string& line) { reported.push_back(line); });
            }
            buffer.failing = true;
            logger.info("lost");
            sink->shutdown();
        });
        EXPECT_EQ(count, 0u) << text;
        ASSERT_EQ(reported.size(), silent ? 0u : 1u);
        if (!silent) {
            // No name was given to the sink, so the message has none between "file" and "failed".
            EXPECT_THAT(reported[0], ::testing::HasSubstr("Writing the log file failed: "));
        }
    }
}

}  // namespace
