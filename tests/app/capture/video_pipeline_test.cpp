/*
 * Exercises the video pipeline with fake sinks in place of ffmpeg. Each test starts a pipeline
 * with a factory for its sink, offers frames that carry a hold count, and then calls finish with a
 * time limit or lets the pipeline go out of scope. Frames are consumed on other threads, so an
 * offer can find the queue full and is repeated, and a broken sink shows only after a delay. The
 * sink and the test share a SinkRecord, which is read under its mutex.
 */
#include "capture/video_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "support/fake_frame_sink.h"
#include "support/log_capture.h"

namespace drelvane::capture {
namespace {

using namespace std::chrono_literals;
using core::util::TrySendStatus;
using korvel_test::captured_frame;
using korvel_test::FakeFrameSink;
using korvel_test::SinkRecord;

SinkFactory fake_sink(const std::shared_ptr<SinkRecord>& record, int exit_code = 0,
                      std::optional<std::size_t> fail_after = std::nullopt) {
    // Captures by value, so the factory and the sinks it makes share ownership of the record and
    // stay valid after this function returns.
    return [=] { return std::make_unique<FakeFrameSink>(record, exit_code, fail_after); };
}

// Offers until the consumer takes the frame; false once the pipeline is gone.
bool offer_waiting(VideoPipeline& pipeline, FrameItem item) {
    for (int i = 0; i < 5000; ++i) {
        // The item is not moved from, so the same frame can be offered again after Full.
        switch (pipeline.offer(item)) {
            case TrySendStatus::Sent:
                return true;
            case TrySendStatus::Disconnected:
                return false;
            case TrySendStatus::Full:
                std::this_thread::sleep_for(1ms);
        }
    }
    // Also reached when the queue stayed full for all 5000 tries, at least 5 s, so a stuck
    // consumer fails the caller's assertion instead of hanging the test.
    return false;
}

// Offers blank frames until the queue reports that it is closed, or gives up after 5000 tries.
// Sent and Full both mean "not yet", because the closing happens on another thread some time after
// the sink failed.
bool disconnects(VideoPipeline& pipeline, std::uint64_t length) {
    for (int i = 0; i < 5000; ++i) {
        if (pipeline.offer({1, length, captured_frame(std::vector<std::uint8_t>(length))}) ==
            TrySendStatus::Disconnected) {
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

TEST(VideoPipeline, FramesReachTheSinkHeldInPiecesThroughFourRecycledBuffers) {
    constexpr std::uint32_t kWidth = 200;
    constexpr std::uint32_t kHeight = 100;
    constexpr std::uint64_t kLength = kWidth * kHeight * 4;  // more than one write piece
    auto record = std::make_shared<SinkRecord>();
    korvel_test::TargetLogCapture log("drelvane::capture");
    VideoPipeline pipeline = VideoPipeline::start(kWidth, kHeight, fake_sink(record));

    std::vector<std::uint8_t> expected;
    std::uint64_t frames = 0;
    for (std::uint32_t i = 0; i < 12; ++i) {
        // Holds run 1, 2, 3, 4 three times over, so the 12 captures make 30 video frames. Each
        // capture is filled with its own byte value, which makes a lost, repeated or reordered
        // frame visible in the comparison.
        const std::uint32_t hold = 1 + i % 4;
        // Longer than a frame: only the frame's own bytes are taken.
        std::vector<std::uint8_t> bytes(kLength + 9, static_cast<std::uint8_t>(i + 1));
        ASSERT_TRUE(offer_waiting(pipeline, {hold, kLength, captured_frame(bytes)}));
        for (std::uint32_t h = 0; h < hold; ++h) {
            expected.insert(expected.end(), bytes.begin(), bytes.begin() + kLength);
        }
        frames += hold;
        if (i == 5) {
            // Ten bytes where 80000 are declared: the frame is accepted into the queue but then
            // dropped with a log line. It is added neither to expected nor to frames, so its hold
            // of 2 must not count.
            ASSERT_TRUE(offer_waiting(
                pipeline, {2, kLength, captured_frame(std::vector<std::uint8_t>(10, 0xEE))}));
        }
    }
    const auto outcome = pipeline.finish(10s);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->ok());
    EXPECT_EQ(outcome->frames, frames);

    std::lock_guard lock(record->mutex);
    EXPECT_EQ(record->opened, 1);
    EXPECT_TRUE(record->finished);
    EXPECT_TRUE(record->bytes == expected);
    for (std::size_t size : record->write_sizes) {
        EXPECT_LE(size, kWritePiece);
    }
    // Distinct start addresses reveal whether buffers are reused: a new buffer for each of the 12
    // captures could give up to 24 of them.
    const std::set<const std::uint8_t*> starts(record->write_starts.begin(),
                                               record->write_starts.end());
    EXPECT_LE(starts.size(), 2 * kSpareBuffers);  // two pieces per frame, four buffers
    EXPECT_TRUE(log.contains(fmt::format("Captured frame too small: 10 < {}", kLength)));
    EXPECT_TRUE(log.contains(fmt::format("ffmpeg exited with 0 after {} frames", frames)));
}

TEST(VideoPipeline, ProgressIsLoggedWhenTheTotalPassesEachMultipleOf240) {
    auto record = std::make_shared<SinkRecord>();
    korvel_test::TargetLogCapture log("drelvane::capture");
    VideoPipeline pipeline = VideoPipeline::start(1, 1, fake_sink(record));
    // The totals step over 240 (239 to 241) and over 480 (477 to 481) without ever equalling them,
    // so testing for an exact multiple would log nothing.
    std::vector<std::uint32_t> holds(59, 4);  // 236
    holds.insert(holds.end(), {3, 2});        // 239, then 241
    holds.insert(holds.end(), 60, 4);         // 481
    for (std::uint32_t hold : holds) {
        ASSERT_TRUE(offer_waiting(pipeline, {hold, 4, captured_frame({1, 2, 3, 4})}));
    }
    const auto outcome = pipeline.finish(10s);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->frames, 481u);
    EXPECT_TRUE(log.in_order(
        {"Encoded 241 frames", "Encoded 481 frames", "ffmpeg exited with 0 after 481 frames"}));
    const auto lines = log.lines();
    // Counting the lines as well rules out progress messages at other totals.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("Encoded "); }),
              2);
}

TEST(VideoPipeline, ABrokenPipeStopsTheEncoderAndTheQueueCloses) {
    auto record = std::make_shared<SinkRecord>();
    korvel_test::TargetLogCapture log("drelvane::capture");
    // The sink takes 128 bytes, which is the first 64-byte frame held twice; the write of the next
    // frame fails.
    VideoPipeline pipeline = VideoPipeline::start(4, 4, fake_sink(record, 0, 64 * 2));
    const std::uint64_t length = 64;
    ASSERT_TRUE(
        offer_waiting(pipeline, {2, length, captured_frame(std::vector<std::uint8_t>(64))}));
    // Still accepted, since the failure is met only when this frame is written. It is not part of
    // the outcome's count of 2.
    ASSERT_TRUE(
        offer_waiting(pipeline, {1, length, captured_frame(std::vector<std::uint8_t>(64))}));
    EXPECT_TRUE(disconnects(pipeline, length));
    const auto outcome = pipeline.finish(10s);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->frames, 2u);
    EXPECT_TRUE(log.contains("ffmpeg pipe closed, stopping capture."));
}

TEST(VideoPipeline, ASinkThatCannotOpenEndsAtOnce) {
    VideoPipeline pipeline = VideoPipeline::start(2, 2, [] { return nullptr; });
    EXPECT_TRUE(disconnects(pipeline, 16));
    const auto outcome = pipeline.finish(10s);
    // An outcome is present even though no sink was opened; an empty result is what finish gives
    // when time runs out.
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->sink_opened);
    EXPECT_FALSE(outcome->ok());
}

TEST(VideoPipeline, AFailingExitIsReported) {
    auto record = std::make_shared<SinkRecord>();
    korvel_test::TargetLogCapture log("drelvane::capture");
    VideoPipeline pipeline = VideoPipeline::start(1, 1, fake_sink(record, 3));
    ASSERT_TRUE(offer_waiting(pipeline, {1, 4, captured_frame({0, 0, 0, 0})}));
    const auto outcome = pipeline.finish(10s);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->exit_code, 3);
    EXPECT_FALSE(outcome->ok());
    EXPECT_TRUE(log.contains("ffmpeg exited with 3 after 1 frames"));
}

// A pipeline let go of without finish never completes its sink: the encoder drops it
// unfinished, and the threads are done once the pipeline is gone.
TEST(VideoPipeline, APipelineDroppedUnfinishedDropsItsSinkUnfinished) {
    // Declared outside the scope so that it outlives the pipeline and shows what became of the
    // sink. It is read right after the scope closes, with no waiting, so the sink must be released
    // by then.
    auto record = std::make_shared<SinkRecord>();
    {
        VideoPipeline pipeline = VideoPipeline::start(1, 1, fake_sink(record));
        ASSERT_TRUE(offer_waiting(pipeline, {2, 4, captured_frame({1, 2, 3, 4})}));
    }
    std::lock_guard lock(record->mutex);
    EXPECT_EQ(record->opened, 1);
    EXPECT_TRUE(record->released);
    EXPECT_FALSE(record->finished);
}

// A sink whose finish returns only once it is aborted, as an ffmpeg that never exits.
class EndlessSink final : public FrameSink {
  public:
    explicit EndlessSink(std::shared_ptr<SinkRecord> record) : record_(std::move(record)) {}
    core::util::Result<void> write(std::span<const std::uint8_t>) override {
        return core::util::Ok();
    }
    bool is_open() const override { return true; }
    void close() override {}
    core::util::Result<int> finish() override {
        std::unique_lock lock(record_->mutex);
        // Bounded only so that a failing test ends.
        aborted_.wait_for(lock, 30s, [&] { return record_->aborted; });
        return 137;
    }
    void abort() override {
        // Setting the flag under the mutex keeps finish from missing it between its check and its
        // wait. Notifying before the unlock means finish cannot return, and the sink cannot go,
        // while aborted_ is still in use here.
        std::lock_guard lock(record_->mutex);
        record_->aborted = true;
        aborted_.notify_all();
    }

  private:
    std::shared_ptr<SinkRecord> record_;
    std::condition_variable aborted_;
};

TEST(VideoPipeline, AnEncoderThatDoesNotFinishInTimeHasItsSinkEnded) {
    auto record = std::make_shared<SinkRecord>();
    VideoPipeline pipeline =
        VideoPipeline::start(1, 1, [record] { return std::make_unique<EndlessSink>(record); });
    ASSERT_TRUE(offer_waiting(pipeline, {1, 4, captured_frame({0, 0, 0, 0})}));
    const auto begun = std::chrono::steady_clock::now();
    // No outcome within 100 ms, because the sink's finish is still waiting.
    EXPECT_FALSE(pipeline.finish(100ms));
    // Well below the sink's own 30 s limit, so passing shows that the abort released it and not
    // the timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 10s);
    std::lock_guard lock(record->mutex);
    EXPECT_TRUE(record->aborted);
}

}  // namespace
}  // namespace drelvane::capture
