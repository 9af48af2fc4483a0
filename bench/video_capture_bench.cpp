// The capture tool's video path at 1920x1080: the frame rate it sustains end to end (render,
// read-back, the recorder's copy and encoder threads, the pipe) beside the render-only rate of
// the same scene, in one engine run. PlasmaRing is drawn by the running engine into an X window,
// uncapped by pacing (240), in these stages one after another:
//
//   render    nothing is read back;
//   readback  every presented frame is read back and its CaptureFrame dropped at once;
//   pipe      every captured frame goes through the recorder's pipeline into `cat`, whose output
//             is discarded (the read-back, the copy and the pipe without an encoder);
//   ffmpeg    as pipe, into ffmpeg with the recorder's own arguments (libx264, 60 fps, CRF 17)
//             writing an mp4 into the temp folder: the whole video path;
//   render    nothing read back again, to show how far the machine drifted meanwhile.
//
// Per stage, after a warm-up: frames presented, frames captured and frames the pipe took, each
// per second of wall time; frames the recorder had to drop because its queue was full (the
// recording holds the next frame for them instead); the whole process's CPU time per presented
// frame (which also holds a software driver's rasteriser threads); and the stage's presented
// rate as a share of the mean of the two render-only rates. Run under xvfb-run with a screen of at
// least 1920x1080; VK_ICD_FILENAMES picks the driver. Build it in the release preset.

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "capture/capture_options.h"
#include "capture/encoder_choice.h"
#include "capture/ffmpeg_sink.h"
#include "capture/frame_sink.h"
#include "capture/video_pipeline.h"
#include "engine/engine.h"
#include "platform/folders.h"
#include "platform/piped_child.h"
#include "scenes/scene_spawn.h"
#include "support/x11_window.h"
#include "vulkan/pipeline_cache.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace msg = core::engine::msg;
namespace capture = drelvane::capture;

constexpr unsigned kWidth = 1920;
constexpr unsigned kHeight = 1080;
// Long enough for the first pipeline's threads and ffmpeg to start and the queues to fill.
constexpr auto kWarmUp = std::chrono::seconds(2);
constexpr int kWarmFrames = 5;
constexpr auto kMeasure = std::chrono::seconds(5);
constexpr int kMinFrames = 30;
constexpr auto kGiveUp = std::chrono::seconds(600);

double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

enum class Stage { Render, Readback, Pipe, Ffmpeg };
constexpr Stage kStages[] = {Stage::Render, Stage::Readback, Stage::Pipe, Stage::Ffmpeg,
                             Stage::Render};

const char* stage_name(Stage stage) {
    switch (stage) {
        case Stage::Render:
            return "render";
        case Stage::Readback:
            return "readback";
        case Stage::Pipe:
            return "pipe";
        case Stage::Ffmpeg:
            return "ffmpeg";
    }
    return "?";
}

// Counts the bytes a sink took, for the frames the pipe sustained.
class CountingSink final : public capture::FrameSink {
  public:
    CountingSink(std::unique_ptr<capture::FrameSink> inner,
                 std::shared_ptr<std::atomic<std::uint64_t>> bytes)
        : inner_(std::move(inner)), bytes_(std::move(bytes)) {}

    core::util::Result<void> write(std::span<const std::uint8_t> bytes) override {
        auto written = inner_->write(bytes);
        if (written.ok()) {
            bytes_->fetch_add(bytes.size(), std::memory_order_relaxed);
        }
        return written;
    }
    bool is_open() const override { return inner_->is_open(); }
    void close() override { inner_->close(); }
    core::util::Result<int> finish() override { return inner_->finish(); }
    void abort() override { inner_->abort(); }

  private:
    std::unique_ptr<capture::FrameSink> inner_;
    std::shared_ptr<std::atomic<std::uint64_t>> bytes_;
};

struct Figures {
    double presented_fps = 0.0;
    double captured_fps = 0.0;
    double piped_fps = 0.0;
    std::uint64_t dropped = 0;
    double cpu_ms = 0.0;  // per presented frame
    bool encoder_ok = true;
};

struct Counts {
    std::uint64_t presented = 0;
    std::uint64_t captured = 0;
    std::uint64_t dropped = 0;
    std::uint64_t piped_bytes = 0;
};

// Drives the stages from the main thread's messages.
class Run {
  public:
    explicit Run(std::filesystem::path video) : video_(std::move(video)) {}

    // True once every stage is measured.
    bool on_message(const core::engine::EngineMessage& message, core::engine::Engine& engine) {
        const Clock::time_point now = Clock::now();
        if (message.is<msg::FramePresented>()) {
            ++counts_.presented;
            return step(engine, now);
        }
        if (const auto* frame = message.get_if<msg::CaptureFrame>()) {
            on_frame(*frame);
        }
        return false;
    }

    const std::vector<std::pair<Stage, Figures>>& results() const { return results_; }

  private:
    bool step(core::engine::Engine& engine, Clock::time_point now) {
        if (!stage_started_) {
            begin(engine, now);
            return false;
        }
        if (!measuring_) {
            if (now - stage_start_ >= kWarmUp &&
                counts_.presented - stage_presented_ >= std::uint64_t{kWarmFrames}) {
                measuring_ = true;
                measure_start_ = now;
                measure_cpu_ = process_cpu_ms();
                at_start_ = snapshot();
            }
            return false;
        }
        if (now - measure_start_ >= kMeasure &&
            counts_.presented - at_start_.presented >= std::uint64_t{kMinFrames}) {
            end(engine, now);
            ++stage_index_;
            if (stage_index_ == std::size(kStages)) {
                return true;
            }
            stage_ = kStages[stage_index_];
            stage_started_ = false;
        }
        return false;
    }

    void begin(core::engine::Engine& engine, Clock::time_point now) {
        stage_started_ = true;
        measuring_ = false;
        stage_start_ = now;
        stage_presented_ = counts_.presented;
        frame_bytes_ = 0;
        engine.hub->send(core::engine::MessageTarget::Render,
                         msg::SetFrameCapture{stage_ != Stage::Render});
    }

    void end(core::engine::Engine& engine, Clock::time_point now) {
        const Counts counts = snapshot();
        const double seconds = std::chrono::duration<double>(now - measure_start_).count();
        const std::uint64_t presented = counts.presented - at_start_.presented;
        Figures figures;
        figures.presented_fps = static_cast<double>(presented) / seconds;
        figures.captured_fps = static_cast<double>(counts.captured - at_start_.captured) / seconds;
        if (frame_bytes_ != 0) {
            figures.piped_fps = static_cast<double>(counts.piped_bytes - at_start_.piped_bytes) /
                                static_cast<double>(frame_bytes_) / seconds;
        }
        figures.dropped = counts.dropped - at_start_.dropped;
        figures.cpu_ms = presented == 0
                             ? 0.0
                             : (process_cpu_ms() - measure_cpu_) / static_cast<double>(presented);
        engine.hub->send(core::engine::MessageTarget::Render, msg::SetFrameCapture{false});
        if (pipeline_) {
            const std::optional<capture::EncoderOutcome> outcome =
                pipeline_->finish(std::chrono::seconds(60));
            figures.encoder_ok = outcome && outcome->ok();
            pipeline_.reset();
        }
        results_.emplace_back(stage_, figures);
    }

    Counts snapshot() const {
        Counts counts = counts_;
        counts.piped_bytes = piped_bytes_->load(std::memory_order_relaxed);
        return counts;
    }

    void on_frame(const msg::CaptureFrame& frame) {
        if (stage_ == Stage::Render || !stage_started_) {
            return;
        }
        ++counts_.captured;
        if (stage_ == Stage::Readback) {
            return;  // the capture slot goes back at once
        }
        if (!pipeline_) {
            start_pipeline(frame);
        }
        const std::uint64_t length = std::uint64_t{frame.width} * frame.height * 4;
        if (pipeline_->offer(capture::FrameItem{1, length, frame.frame}) ==
            core::util::TrySendStatus::Full) {
            ++counts_.dropped;
        }
    }

    void start_pipeline(const msg::CaptureFrame& frame) {
        frame_bytes_ = std::uint64_t{frame.width} * frame.height * 4;
        capture::CaptureOptions options;
        options.video_size = {kWidth, kHeight};
        options.fps = 60;
        options.ffmpeg_args = "-loglevel error -nostats";
        const capture::FfmpegInput input{frame.width, frame.height, frame.bgra ? "bgra" : "rgba",
                                         frame.srgb};
        std::shared_ptr<std::atomic<std::uint64_t>> bytes = piped_bytes_;
        capture::SinkFactory open;
        if (stage_ == Stage::Pipe) {
            open = [bytes]() -> std::unique_ptr<capture::FrameSink> {
                auto child = core::platform::PipedChild::start("cat", {});
                if (!child.ok()) {
                    return nullptr;
                }
                return std::make_unique<CountingSink>(capture::piped_child_sink(std::move(*child)),
                                                      bytes);
            };
        } else {
            open = [bytes, options, input,
                    video = video_]() -> std::unique_ptr<capture::FrameSink> {
                auto sink =
                    capture::open_ffmpeg_sink(options, input, video, capture::EncoderChoice{});
                if (!sink) {
                    return nullptr;
                }
                return std::make_unique<CountingSink>(std::move(sink), bytes);
            };
        }
        pipeline_ = capture::VideoPipeline::start(frame.width, frame.height, std::move(open));
    }

    std::filesystem::path video_;
    std::size_t stage_index_ = 0;
    Stage stage_ = kStages[0];
    bool stage_started_ = false;
    std::uint64_t stage_presented_ = 0;
    bool measuring_ = false;
    Clock::time_point stage_start_;
    Clock::time_point measure_start_;
    double measure_cpu_ = 0.0;
    Counts counts_;
    Counts at_start_;
    std::shared_ptr<std::atomic<std::uint64_t>> piped_bytes_ =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    std::uint64_t frame_bytes_ = 0;
    std::optional<capture::VideoPipeline> pipeline_;
    std::vector<std::pair<Stage, Figures>> results_;
};

std::vector<std::pair<Stage, Figures>> measure(const std::filesystem::path& video) {
    korvel_test::X11Window window(kWidth, kHeight);
    if (!window.ok()) {
        throw std::runtime_error("no X display");
    }
    core::engine::Engine engine = core::engine::Engine::new_service({});
    const std::uint64_t scene = drelvane::spawn_scene(engine, drelvane::SceneKind::PlasmaRing);
    engine.set_frame_limit(1, 240.0f);
    engine.set_scene_frame_rate(60.0f);
    engine.set_scene_active(true);
    const auto source = std::shared_ptr<const core::platform::WindowHandleSource>(
        &window, [](const core::platform::WindowHandleSource*) {});
    const float w = float(kWidth);
    const float h = float(kHeight);
    const auto& hub = engine.hub;
    hub->send(core::engine::MessageTarget::Main, msg::Init{source});
    hub->send(core::engine::MessageTarget::Main, msg::Resize{w, h, w / h, 1.0f, 0.0f});
    hub->send(core::engine::MessageTarget::Main, msg::Execute{});
    hub->send(core::engine::MessageTarget::Main, msg::ActiveScenes{{scene}});

    Run run(video);
    bool done = false;
    const Clock::time_point started = Clock::now();
    const auto result = std::move(engine).run(
        [&](core::engine::EngineMessage message, core::engine::Engine& running) {
            if (done) {
                return;
            }
            if (run.on_message(message, running) || Clock::now() - started > kGiveUp) {
                done = true;
                running.hub->send(core::engine::MessageTarget::All, msg::Shutdown{});
            }
        });
    if (!result.ok() || run.results().size() != std::size(kStages)) {
        throw std::runtime_error("the engine stopped before every stage was measured");
    }
    return run.results();
}

}  // namespace

int main() {
    core::vulkan::configure_pipeline_cache(
        core::platform::temp_dir() / "korvel_video_capture_bench_cache.bin", true);
    const std::filesystem::path video =
        core::platform::temp_dir() / "korvel_video_capture_bench.mp4";
    try {
        const auto results = measure(video);
        const double render_fps =
            (results.front().second.presented_fps + results.back().second.presented_fps) / 2.0;
        std::printf("%-9s %10s %10s %10s %8s %8s %9s\n", "stage", "presented", "captured", "piped",
                    "dropped", "cpu ms", "of render");
        for (const auto& [stage, f] : results) {
            std::printf("%-9s %10.1f %10.1f %10.1f %8llu %8.2f %9.3f%s\n", stage_name(stage),
                        f.presented_fps, f.captured_fps, f.piped_fps,
                        static_cast<unsigned long long>(f.dropped), f.cpu_ms,
                        f.presented_fps / render_fps, f.encoder_ok ? "" : "  (encoder failed)");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "video_capture_bench: %s\n", e.what());
        return 1;
    }
    std::error_code ignored;
    std::filesystem::remove(video, ignored);
    return 0;
}
