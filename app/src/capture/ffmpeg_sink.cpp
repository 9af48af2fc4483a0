#include "capture/ffmpeg_sink.h"

#include <utility>

#include "platform/piped_child.h"

namespace drelvane::capture {

namespace {

class PipedChildSink final : public FrameSink {
  public:
    explicit PipedChildSink(core::platform::PipedChild child) : child_(std::move(child)) {}

    core::util::Result<void> write(std::span<const std::uint8_t> bytes) override {
        return child_.write(bytes);
    }
    bool is_open() const override { return child_.input_open(); }
    void close() override { child_.close_input(); }
    core::util::Result<int> finish() override { return child_.wait(); }

  private:
    core::platform::PipedChild child_;
};

}  // namespace

std::unique_ptr<FrameSink> piped_child_sink(core::platform::PipedChild child) {
    return std::make_unique<PipedChildSink>(std::move(child));
}

std::unique_ptr<FrameSink> open_ffmpeg_sink(const CaptureOptions& options, const FfmpegInput& input,
                                            const std::filesystem::path& output,
                                            const EncoderChoice& encoder) {
    auto child = build_ffmpeg_command(options, input, output, encoder);
    if (!child) {
        return nullptr;
    }
    return piped_child_sink(std::move(*child));
}

}  // namespace drelvane::capture
