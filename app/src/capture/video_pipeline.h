#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "capture/frame_sink.h"
#include "platform/thread.h"
#include "util/bounded_channel.h"
#include "vulkan/capture_frame.h"

namespace drelvane::capture {

// One captured frame on its way to the encoder; it stands for `hold` output frames (1 to 4).
struct FrameItem {
    std::uint32_t hold = 1;
    std::uint64_t length = 0;  // width x height x 4
    std::shared_ptr<const core::vulkan::CapturedFrame> frame;
};

using PixelBuffer = std::vector<std::uint8_t>;

struct EncoderItem {
    std::uint32_t hold = 1;
    PixelBuffer pixels;
};

// How the encoder thread ended.
struct EncoderOutcome {
    bool sink_opened = false;
    std::optional<int> exit_code;  // none when the sink could not be waited for
    std::uint64_t frames = 0;      // output frames written

    bool ok() const { return sink_opened && exit_code == 0; }
};

inline constexpr std::size_t kFrameQueueCapacity = 3;
inline constexpr std::size_t kEncoderQueueCapacity = 2;
inline constexpr std::size_t kSpareBuffers = 4;
// ffmpeg is fed at most this much per write.
inline constexpr std::size_t kWritePiece = 65536;

// The encoder's open sink, shared with the main thread, which ends it when the encoder does
// not finish in time.
struct SinkSlot {
    std::mutex mutex;
    std::shared_ptr<FrameSink> sink;
    bool aborted = false;  // a sink opened afterwards is ended at once
};

// Copies each frame's pixels into a spare buffer, releases the frame, and hands the copy on,
// until the frame queue closes or the encoder is gone.
void capture_frame_consumer(core::util::BoundedReceiver<FrameItem> frames,
                            core::util::BoundedReceiver<PixelBuffer> spares,
                            core::util::BoundedSender<EncoderItem> encoder);

// Opens the sink (putting it into `slot` while it is open) and writes each buffer `hold` times
// into it, handing the buffers back, until its queue closes or the sink fails; then waits for
// the sink and reports. Once the slot is aborted it writes no more and drops the sink
// unfinished; the outcome then has no exit code.
void capture_encoder(core::util::BoundedReceiver<EncoderItem> queue,
                     core::util::BoundedSender<PixelBuffer> spares,
                     core::util::BoundedSender<EncoderOutcome> completion, SinkFactory open_sink,
                     std::shared_ptr<SinkSlot> slot);

// The two worker threads of one recording and the queues between them and the main thread,
// which never waits on them while frames flow.
class VideoPipeline {
  public:
    // Four zero-filled buffers of width x height x 4 bytes circulate between the threads.
    static VideoPipeline start(std::uint32_t width, std::uint32_t height, SinkFactory open_sink);

    VideoPipeline(VideoPipeline&&) noexcept = default;
    VideoPipeline& operator=(VideoPipeline&&) noexcept;
    VideoPipeline(const VideoPipeline&) = delete;
    VideoPipeline& operator=(const VideoPipeline&) = delete;
    // A pipeline that was neither finished nor abandoned is abandoned: a recording cut short
    // must never complete as if it were whole.
    ~VideoPipeline();

    // Never waits: Full when the consumer is behind, Disconnected once the threads ended.
    core::util::TrySendStatus offer(FrameItem item);

    // Closes the frame queue (the workers drain it and stop), waits up to `timeout` for the
    // encoder's outcome and joins both threads. Without an outcome in time the sink is ended
    // (abort), the threads are joined once they see it, and none is returned.
    std::optional<EncoderOutcome> finish(std::chrono::nanoseconds timeout);

    // Ends the recording unfinished: the sink is ended at once (abort) and dropped without
    // finishing; waits up to `timeout` for the encoder and joins both threads (else leaves
    // them to end on their own).
    void abandon(std::chrono::nanoseconds timeout = kAbandonWait);

    // Ends the sink at once; the workers stop soon after.
    void abort();

    static constexpr std::chrono::seconds kAbandonWait{10};

  private:
    VideoPipeline() = default;

    core::util::BoundedSender<FrameItem> frames_;
    core::util::BoundedReceiver<EncoderOutcome> completion_;
    std::shared_ptr<SinkSlot> slot_;  // null once finished or abandoned
    core::platform::Thread consumer_;
    core::platform::Thread encoder_;
};

}  // namespace drelvane::capture
