#include "util/non_blocking_sink.h"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>

namespace {

using core::util::NonBlockingSink;

// A stream buffer whose writes wait until the test opens the gate, to stand for a slow disk.
class GatedBuffer : public std::stringbuf {
  public:
    void wait_until_writing() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return writing_; });
    }
    void open_gate() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::unique_lock lock(mutex_);
        writing_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        return std::stringbuf::xsputn(s, n);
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

}  // namespace
