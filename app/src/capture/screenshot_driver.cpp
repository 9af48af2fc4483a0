/*
 * Drives a list of shot sets to image files as a state machine fed by engine messages.
 * FramePresented runs step, which returns after each action and picks up at the next frame from
 * the optional fields that are already set: shown scene, warm-up deadline, settle deadline,
 * pending image. CaptureSaved closes the pending image, and a time-out gives it up; both lead
 * through next_shot, which clears those fields. A failed shot is counted and skipped, so one
 * failure does not end the run.
 */
#include "capture/screenshot_driver.h"

#include <cmath>
#include <utility>

#include "platform/path_text.h"
#include "util/log.h"
#include "util/progress_signs.h"

namespace drelvane::capture {

namespace {

constexpr const char* kTarget = "drelvane::capture";

// Clamps before the cast, as a duration too large for the clock's integer ticks would overflow:
// infinity becomes 24 hours, and NaN fails the comparison and becomes 0.
ScreenshotDriver::Clock::duration warmup_duration(float seconds) {
    const double longest = std::chrono::duration<double>(ScreenshotDriver::kLongestWarmup).count();
    // Not a number and negative values wait not at all.
    const double clamped = seconds > 0.0f ? std::fmin(static_cast<double>(seconds), longest) : 0.0;
    return std::chrono::duration_cast<ScreenshotDriver::Clock::duration>(
        std::chrono::duration<double>(clamped));
}

}  // namespace

ScreenshotDriver::ScreenshotDriver(std::vector<ShotSet> sets, float warmup_seconds,
                                   bool without_alpha)
    : sets_(std::move(sets)),
      warmup_(warmup_duration(warmup_seconds)),
      without_alpha_(without_alpha) {}

void ScreenshotDriver::on_message(const core::engine::EngineMessage& message, ShotHost& host,
                                  Clock::time_point now) {
    // Answers are handled even when done_ is set, so an image that arrives after the last shot was
    // given up is still discarded.
    if (const auto* saved = message.get_if<core::engine::msg::CaptureSaved>()) {
        on_saved(saved->path, host);
    } else if (message.is<core::engine::msg::FramePresented>() && !done_) {
        step(host, now);
    } else if (pending_ && pending_overdue(now)) {
        // The clock runs whether frames come or not: a renderer that stopped presenting
        // must not hold the shot for ever.
        give_up_pending("no image came back in time");
    }
}

// The answer is matched by the path the host rendered into, not by the final path. An answer that
// is neither pending nor given up is ignored, and erasing the entry makes a repeated answer for a
// given-up image one of those.
void ScreenshotDriver::on_saved(const std::filesystem::path& path, ShotHost& host) {
    if (!pending_ || path != rendered_) {
        if (given_up_.erase(path) != 0) {
            host.discard_image(path);  // came too late
        }
        return;
    }
    if (auto kept = host.keep_image(rendered_, *pending_); !kept.ok()) {
        give_up_shot(kept.error().message());
        return;
    }
    next_shot();
}

std::vector<std::filesystem::path> ScreenshotDriver::unkept_renders() const {
    std::vector<std::filesystem::path> paths(given_up_.begin(), given_up_.end());
    if (pending_) {
        paths.push_back(rendered_);
    }
    return paths;
}

void ScreenshotDriver::give_up_pending(std::string_view why) {
    // Remembered so that on_saved can recognise a late answer and unkept_renders can list the
    // path.
    given_up_.insert(rendered_);
    give_up_shot(why);
}

void ScreenshotDriver::give_up_shot(std::string_view why) {
    // The indices must still name the failed shot here; next_shot moves them on only after the log
    // line.
    const ShotSet& set = sets_[set_index_];
    KLOG_ERROR(kTarget, "Set {}/{} shot {}/{} ({}) failed: {}", set_index_ + 1, sets_.size(),
               shot_index_ + 1, set.shots.size(), ui_shot_name(set.shots[shot_index_]), why);
    ++failed_shots_;
    next_shot();
}

// Clearing shown_scene_ makes step show the next shot afresh. rendered_ keeps its old value, which
// does no harm because it is read only while pending_ is set. set_checked_ stays, since the size
// belongs to the whole set.
void ScreenshotDriver::next_shot() {
    pending_.reset();
    ++shot_index_;
    shown_scene_.reset();
    warmup_deadline_.reset();
    settle_deadline_.reset();
}

void ScreenshotDriver::step(ShotHost& host, Clock::time_point now) {
    if (pending_) {
        if (pending_overdue(now)) {
            give_up_pending("no image came back in time");
        }
        return;
    }
    if (set_index_ >= sets_.size()) {
        KLOG_INFO(kTarget, "All {} screenshot sets rendered.", sets_.size());
        done_ = true;
        return;
    }
    const ShotSet& set = sets_[set_index_];
    if (shot_index_ >= set.shots.size()) {
        KLOG_INFO(kTarget, "Set {}/{} finished.", set_index_ + 1, sets_.size());
        ++set_index_;
        shot_index_ = 0;
        set_checked_ = false;
        return;
    }
    const auto [window_width, window_height] = host.window_size();
    if (window_width <= 0.0f) {
        return;
    }
    if (!set_checked_) {
        // Refused before a window or a target of that size is asked for.
        const std::uint32_t limit = host.max_image_size();
        if (limit == 0) {
            return;  // no device yet
        }
        set_checked_ = true;
        if (set.width > limit || set.height > limit) {
            KLOG_ERROR(kTarget,
                       "Set {}/{} is {}x{}, larger than this device's image limit of {} pixels "
                       "a side; its {} shots are skipped.",
                       set_index_ + 1, sets_.size(), set.width, set.height, limit,
                       set.shots.size());
            // Counts every shot of the set as failed and moves the index to the end, so the next
            // frame takes the branch that finishes the set.
            failed_shots_ += set.shots.size() - shot_index_;
            shot_index_ = set.shots.size();
            return;
        }
    }
    const Shot& shot = set.shots[shot_index_];
    // The resize is asked for again at each presented frame until the window reports the size to
    // within half a pixel: for 1080, a width of 1080.4 passes and 1080.6 does not.
    if (std::fabs(window_width - static_cast<float>(set.width)) > 0.5f ||
        std::fabs(window_height - static_cast<float>(set.height)) > 0.5f) {
        host.resize_window(set.width, set.height);
        return;
    }
    if (!shown_scene_) {
        const bool of_picker = shot.kind == ShotKind::Grid || shot.kind == ShotKind::GridScrolled ||
                               shot.kind == ShotKind::Settings;
        if (of_picker && !host.picker_ready()) {
            return;  // the start-up logo would cover the page
        }
        shown_scene_ = host.show(shot);
        if (!shown_scene_) {
            give_up_shot("its scene cannot be shown");
            return;
        }
        // The warm-up counts from the moment the scene is shown. Even a warm-up of 0 leaves one
        // frame between showing and preparing.
        warmup_deadline_ = now + warmup_;
        KLOG_INFO(kTarget, "Set {}/{} shot {}/{} ({}): warming up", set_index_ + 1, sets_.size(),
                  shot_index_ + 1, set.shots.size(), ui_shot_name(shot));
        return;
    }
    if (now < *warmup_deadline_) {
        return;
    }
    // An unset deadline means that prepare has not run for this shot, so it runs once.
    if (!settle_deadline_) {
        host.prepare(shot, *shown_scene_, set.width, set.height);
        settle_deadline_ = now + kSettle;
        return;
    }
    if (now < *settle_deadline_) {
        return;
    }
    const std::filesystem::path path = shot_path(set.dir, shot_file_name(set, shot_index_ + 1));
    KLOG_INFO(kTarget, "Rendering {}x{} shot {}", set.width, set.height,
              core::platform::path_to_utf8(path));
    std::optional<std::filesystem::path> rendered =
        host.render(*shown_scene_, path, set.width, set.height, without_alpha_);
    if (!rendered) {
        give_up_shot("its scene is gone");
        return;
    }
    // Two paths are kept: rendered_ is what the answer will name, pending_ is where the image
    // finally goes.
    rendered_ = std::move(*rendered);
    pending_ = path;
    pending_deadline_ = now + kShotTimeout;
    pending_limit_ = now + kLongestShot;
    pending_signs_ = core::util::progress_signs();
}

// Progress moves only the first deadline. A sign seen 20 s after the request extends it from 30 s
// to 50 s, while pending_limit_ stays at 5 minutes.
bool ScreenshotDriver::pending_overdue(Clock::time_point now) {
    if (const std::uint64_t signs = core::util::progress_signs(); signs != pending_signs_) {
        pending_signs_ = signs;
        pending_deadline_ = now + kShotTimeout;
    }
    return now >= pending_deadline_ || now >= pending_limit_;
}

}  // namespace drelvane::capture
