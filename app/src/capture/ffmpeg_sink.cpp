/*
 * Feeds frames to a child process through its standard input and puts a time limit on every wait
 * for it. A write that stalls or an exit that comes too late is logged, the child is killed and
 * the caller gets an error. The same class serves a child that is already running and an ffmpeg
 * started here from the capture options.
 */
#include "capture/ffmpeg_sink.h"

#include <fmt/format.h>

#include <utility>

#include "platform/piped_child.h"
#include "util/log.h"

namespace drelvane::capture {

namespace {

constexpr const char* kTarget = "drelvane::capture";

// Converts a wait for the messages: 1500 ms reads as 1.5 s.
double seconds(std::chrono::milliseconds wait) {
    return std::chrono::duration<double>(wait).count();
}

class PipedChildSink final : public FrameSink {
  public:
    PipedChildSink(core::platform::PipedChild child, FfmpegWaits waits)
        : child_(std::move(child)), waits_(waits) {}

    core::util::Result<void> write(std::span<const std::uint8_t> bytes) override {
        auto taken = child_.write(bytes, waits_.input_stall);
        if (!taken.ok()) {
            return std::move(taken).error();
        }
        // A short count with no error means the wait ran out, so part of the frame is missing and
        // the stream cannot be continued.
        if (*taken < bytes.size()) {
            // Stopped, or alive without reading: it will not take the rest either.
            const std::string stall =
                fmt::format("ffmpeg took no input for {:g} s", seconds(waits_.input_stall));
            KLOG_ERROR(kTarget, "{}; ending it.", stall);
            child_.kill();
            return core::util::Error::text(stall);
        }
        return core::util::Ok();
    }
    bool is_open() const override { return child_.input_open(); }
    void close() override { child_.close_input(); }
    core::util::Result<int> finish() override {
        // The result has three outcomes: an error from waiting, an empty value when time ran out,
        // or the exit status. A nonzero status is returned as a value, so the caller has to check
        // it.
        auto code = child_.wait_for(waits_.exit);
        if (!code.ok()) {
            child_.kill();
            return std::move(code).error();
        }
        if (!*code) {
            const std::string stall = fmt::format(
                "ffmpeg did not exit within {:g} s of the end of its input", seconds(waits_.exit));
            KLOG_ERROR(kTarget, "{}; ending it.", stall);
            child_.kill();
            return core::util::Error::text(stall);
        }
        return **code;
    }
    void abort() override { child_.kill(); }

  private:
    core::platform::PipedChild child_;
    FfmpegWaits waits_;
};

}  // namespace

std::unique_ptr<FrameSink> piped_child_sink(core::platform::PipedChild child, FfmpegWaits waits) {
    return std::make_unique<PipedChildSink>(std::move(child), waits);
}

std::unique_ptr<FrameSink> open_ffmpeg_sink(const CaptureOptions& options, const FfmpegInput& input,
                                            const std::filesystem::path& output,
                                            const EncoderChoice& encoder, FfmpegWaits waits) {
    auto child = build_ffmpeg_command(options, input, output, encoder);
    // The reason has already been logged by build_ffmpeg_command.
    if (!child) {
        return nullptr;
    }
    return piped_child_sink(std::move(*child), waits);
}

}  // namespace drelvane::capture
