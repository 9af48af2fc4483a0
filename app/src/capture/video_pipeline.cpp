/*
 * Runs one recording on two worker threads joined by bounded queues. The consumer copies captured
 * frames into reusable buffers, and the encoder writes those buffers to the sink and hands them
 * back. Closing the frame queue stops the consumer, whose exit closes the encoder queue and so
 * stops the encoder. The sink slot lets another thread end the sink while the encoder is busy with
 * it, and the slot's mutex guards both the sink pointer and the aborted flag.
 */
#include "capture/video_pipeline.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "util/log.h"

namespace drelvane::capture {

namespace {

constexpr const char* kTarget = "drelvane::capture";
// Counted in output frames, so a buffer held for three counts as three.
constexpr std::uint64_t kProgressEvery = 240;
// How long an ended sink may take to let the encoder finish.
constexpr std::chrono::seconds kAbortWait{10};

using core::util::BoundedReceiver;
using core::util::BoundedSender;

// A span of 100000 bytes goes out as 65536 and then 34464; the first refused piece stops the rest.
bool write_in_pieces(FrameSink& sink, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::size_t piece = std::min(bytes.size(), kWritePiece);
        if (!sink.write(bytes.first(piece)).ok()) {
            return false;
        }
        bytes = bytes.subspan(piece);
    }
    return true;
}

}  // namespace

void capture_frame_consumer(BoundedReceiver<FrameItem> frames, BoundedReceiver<PixelBuffer> spares,
                            BoundedSender<EncoderItem> encoder) {
    while (auto item = frames.recv()) {
        const auto expected = static_cast<std::size_t>(item->length);
        // Checked before a spare is taken, so skipping a short frame costs no buffer from the
        // pool.
        if (!item->frame || item->frame->length() < item->length) {
            KLOG_ERROR(kTarget, "Captured frame too small: {} < {}",
                       item->frame ? item->frame->length() : 0, item->length);
            continue;
        }
        // Waits here while the encoder holds the spares. Once the encoder has gone, recv yields
        // nothing, an empty buffer stands in, and the send below fails and ends the loop.
        PixelBuffer buffer = spares.recv().value_or(PixelBuffer());
        buffer.resize(expected);
        std::memcpy(buffer.data(), item->frame->data(), expected);
        item->frame.reset();  // the capture slot goes back to the render thread now
        if (!encoder.send(EncoderItem{item->hold, std::move(buffer)})) {
            return;
        }
    }
}

void capture_encoder(BoundedReceiver<EncoderItem> queue, BoundedSender<PixelBuffer> spares,
                     BoundedSender<EncoderOutcome> completion, SinkFactory open_sink,
                     std::shared_ptr<SinkSlot> slot) {
    // Takes the mutex because abort() sets the flag from another thread.
    const auto is_abandoned = [&slot] {
        std::lock_guard lock(slot->mutex);
        return slot->aborted;
    };
    EncoderOutcome outcome;
    std::shared_ptr<FrameSink> sink = open_sink();
    if (sink) {
        outcome.sink_opened = true;
        {
            std::lock_guard lock(slot->mutex);
            // An abort during open_sink() found no sink in the slot to end, so this thread ends it
            // itself.
            if (slot->aborted) {
                sink->abort();
            }
            slot->sink = sink;
        }
        while (auto item = queue.recv()) {
            if (is_abandoned()) {
                break;
            }
            bool failed = false;
            for (std::uint32_t i = 0; i < item->hold && sink->is_open() && !failed; ++i) {
                failed = !write_in_pieces(*sink, item->pixels);
            }
            // Returned without waiting: the encoder must not block on the consumer, which may
            // itself be waiting to send.
            spares.try_send(std::move(item->pixels));
            if (failed) {
                KLOG_ERROR(kTarget, "ffmpeg pipe closed, stopping capture.");
                sink->close();
                break;
            }
            // Holds can step over a multiple, so a line is due whenever one is passed.
            const std::uint64_t before = outcome.frames;
            outcome.frames += item->hold;
            // With 238 frames before and a hold of 4, the quotient goes from 0 to 1 at 242, so a
            // line is logged although 240 itself was skipped.
            if (outcome.frames / kProgressEvery != before / kProgressEvery) {
                KLOG_INFO(kTarget, "Encoded {} frames", outcome.frames);
            }
        }
        if (is_abandoned()) {
            {
                // The slot's reference goes first, under the lock; this thread's own is released
                // after unlocking, so tearing down the sink does not hold up abort().
                std::lock_guard lock(slot->mutex);
                slot->sink.reset();
            }
            sink.reset();
            KLOG_ERROR(kTarget, "Recording abandoned after {} frames; ffmpeg was ended.",
                       outcome.frames);
            // Without an exit code, ok() on this outcome is false.
            completion.send(outcome);
            return;
        }
        // Called without the mutex and with the sink still in the slot, so abort() can reach a
        // sink that is being waited on.
        auto exit = sink->finish();
        if (exit.ok()) {
            outcome.exit_code = *exit;
            if (*exit == 0) {
                KLOG_INFO(kTarget, "ffmpeg exited with {} after {} frames", *exit, outcome.frames);
            } else {
                KLOG_ERROR(kTarget, "ffmpeg exited with {} after {} frames", *exit, outcome.frames);
            }
        } else {
            KLOG_ERROR(kTarget, "ffmpeg wait failed: {}", exit.error().description());
        }
        std::lock_guard lock(slot->mutex);
        slot->sink.reset();
    }
    completion.send(outcome);
}

VideoPipeline VideoPipeline::start(std::uint32_t width, std::uint32_t height,
                                   SinkFactory open_sink) {
    auto [frame_tx, frame_rx] = core::util::make_bounded_channel<FrameItem>(kFrameQueueCapacity);
    auto [encoder_tx, encoder_rx] =
        core::util::make_bounded_channel<EncoderItem>(kEncoderQueueCapacity);
    auto [spare_tx, spare_rx] = core::util::make_bounded_channel<PixelBuffer>(kSpareBuffers);
    // The encoder sends a single outcome, so one place is enough for it to send without waiting.
    auto [done_tx, done_rx] = core::util::make_bounded_channel<EncoderOutcome>(1);
    // Widened before multiplying, so the product is not computed in 32 bits; 1080 x 1920 gives
    // 8294400 bytes.
    const std::size_t size = std::size_t{width} * height * 4;
    for (std::size_t i = 0; i < kSpareBuffers; ++i) {
        spare_tx.try_send(PixelBuffer(size));
    }

    VideoPipeline pipeline;
    pipeline.frames_ = std::move(frame_tx);
    pipeline.completion_ = std::move(done_rx);
    pipeline.slot_ = std::make_shared<SinkSlot>();
    // Each thread owns its channel ends, so its return closes them and wakes its neighbour.
    pipeline.consumer_ = core::platform::Thread::spawn(
        "capture-consumer", [frames = std::move(frame_rx), spares = std::move(spare_rx),
                             encoder = std::move(encoder_tx)]() mutable {
            capture_frame_consumer(std::move(frames), std::move(spares), std::move(encoder));
        });
    pipeline.encoder_ = core::platform::Thread::spawn(
        "capture-encoder",
        [queue = std::move(encoder_rx), spares = std::move(spare_tx), done = std::move(done_tx),
         open = std::move(open_sink), slot = pipeline.slot_]() mutable {
            capture_encoder(std::move(queue), std::move(spares), std::move(done), std::move(open),
                            std::move(slot));
        });
    return pipeline;
}

core::util::TrySendStatus VideoPipeline::offer(FrameItem item) {
    return frames_.try_send(std::move(item));
}

VideoPipeline& VideoPipeline::operator=(VideoPipeline&& other) noexcept {
    if (this != &other) {
        if (slot_) {
            // The recording being replaced must be ended before its channels and threads are
            // overwritten.
            abandon();
        }
        frames_ = std::move(other.frames_);
        completion_ = std::move(other.completion_);
        slot_ = std::move(other.slot_);
        consumer_ = std::move(other.consumer_);
        encoder_ = std::move(other.encoder_);
    }
    return *this;
}

VideoPipeline::~VideoPipeline() {
    if (slot_) {
        abandon();
    }
}

void VideoPipeline::abandon(std::chrono::nanoseconds timeout) {
    // The flag has to be set before the queue closes, or the encoder could drain it and finish the
    // sink as a whole recording.
    abort();
    (void)finish(timeout);
}

std::optional<EncoderOutcome> VideoPipeline::finish(std::chrono::nanoseconds timeout) {
    // Replacing the sender closes the queue, which starts the shutdown of both workers.
    frames_ = {};
    auto outcome = completion_.recv_timeout(timeout);
    const bool in_time = outcome.ok();
    if (!in_time) {
        // Still writing, or stuck in ffmpeg: ended, the encoder sees it at its next step.
        abort();
        outcome = completion_.recv_timeout(kAbortWait);
    }
    completion_ = {};
    // Marks the pipeline as ended, so the destructor does nothing more. It comes after abort(),
    // which needs the slot; the encoder thread keeps its own reference.
    slot_.reset();
    if (!outcome.ok()) {
        // Joining could wait for ever on a sink that does not end.
        consumer_.detach();
        encoder_.detach();
        return std::nullopt;
    }
    if (consumer_.joinable()) {
        consumer_.join();
    }
    if (encoder_.joinable()) {
        encoder_.join();
    }
    // An outcome that came only after the abort is withheld, since that recording was cut short.
    return in_time ? outcome.value : std::nullopt;
}

void VideoPipeline::abort() {
    if (!slot_) {
        return;
    }
    // Flag and sink change under one lock, so the encoder either has its sink ended here or sees
    // the flag when it stores one.
    std::lock_guard lock(slot_->mutex);
    slot_->aborted = true;
    if (slot_->sink) {
        slot_->sink->abort();
    }
}

}  // namespace drelvane::capture
