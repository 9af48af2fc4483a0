#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "capture/shot_host.h"
#include "capture/shot_plan.h"
#include "engine/engine_message.h"

namespace drelvane::capture {

// The screenshot phase: set by set and shot by shot, the window is sized, the shot's scene
// shown and warmed up, a copy of it laid out and left to settle, then rendered offscreen and
// saved. It advances at most one step per presented frame, so every step sees a frame drawn
// with the state of the one before.
class ScreenshotDriver {
  public:
    using Clock = std::chrono::steady_clock;

    // Between the throwaway layout and the render.
    static constexpr std::chrono::milliseconds kSettle{270};
    // An image is given up once this passes without a sign that the renderer still moves
    // (a large shot on a busy machine takes long but moves; a held driver does not)...
    static constexpr std::chrono::seconds kShotTimeout{30};
    // ...and in any case after this: a renderer that goes on drawing but never answers.
    static constexpr std::chrono::minutes kLongestShot{5};
    // A longer warm-up cannot be a duration on every clock; nobody waits a day for a shot.
    static constexpr std::chrono::hours kLongestWarmup{24};

    ScreenshotDriver(std::vector<ShotSet> sets, float warmup_seconds, bool without_alpha);

    // FramePresented advances, CaptureSaved ends the pending image; any message may give up
    // an image whose time-out has passed (the update thread's Tick comes without frames).
    void on_message(const core::engine::EngineMessage& message, ShotHost& host,
                    Clock::time_point now);

    bool done() const { return done_; }
    // Some image was not written.
    bool failed() const { return failed_shots_ != 0; }
    std::size_t failed_shots() const { return failed_shots_; }
    const std::vector<ShotSet>& sets() const { return sets_; }
    // Where the render thread was asked for images that will not be kept: the pending one and
    // those given up, whose answers may still come (or never).
    std::vector<std::filesystem::path> unkept_renders() const;

  private:
    void step(ShotHost& host, Clock::time_point now);
    void on_saved(const std::filesystem::path& path, ShotHost& host);
    // Counts the shot as not written and moves on to the next one.
    void give_up_shot(std::string_view why);
    // The same for the pending image; what is rendered for it later is thrown away.
    void give_up_pending(std::string_view why);
    void next_shot();
    // Whether the pending image's time is up; a sign of progress since the last look starts
    // its time-out anew.
    bool pending_overdue(Clock::time_point now);

    std::vector<ShotSet> sets_;
    std::size_t set_index_ = 0;
    std::size_t shot_index_ = 0;
    std::optional<std::uint64_t> shown_scene_;
    std::optional<Clock::time_point> warmup_deadline_;
    std::optional<Clock::time_point> settle_deadline_;
    Clock::duration warmup_;
    std::optional<std::filesystem::path> pending_;  // the image's path
    std::filesystem::path rendered_;                // where the pending image is rendered
    std::set<std::filesystem::path> given_up_;      // rendered paths of images given up
    Clock::time_point pending_deadline_{};
    Clock::time_point pending_limit_{};  // kLongestShot after the request
    std::uint64_t pending_signs_ = 0;    // progress signs at the last look
    bool set_checked_ = false;           // the set's size was held against the device's limit
    bool without_alpha_ = false;
    bool done_ = false;
    std::size_t failed_shots_ = 0;
};

}  // namespace drelvane::capture
