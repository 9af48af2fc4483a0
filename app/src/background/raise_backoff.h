#pragma once

#include <chrono>
#include <cstddef>

namespace drelvane::background {

// Whether the host may put its window back below the desktop after someone else moved it. A
// window manager that raises the window again each time would be fought for ever: after
// `kLimit` moves back within `kWindow` the host stops answering its own moves (it still
// follows the other windows' changes).
class RaiseBackoff {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kLimit = 4;
    static constexpr Clock::duration kWindow = std::chrono::seconds(1);

    enum class Answer { Lower, BackOff, Ignore };

    // `Lower` to put it back; `BackOff` the first time it gives up (the caller says so in its
    // log), `Ignore` from then on.
    Answer on_moved(Clock::time_point now) {
        if (backed_off_) {
            return Answer::Ignore;
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            if (now - times_[i] < kWindow) {
                times_[kept++] = times_[i];
            }
        }
        count_ = kept;
        if (count_ == kLimit) {
            backed_off_ = true;
            return Answer::BackOff;
        }
        times_[count_++] = now;
        return Answer::Lower;
    }

    bool backed_off() const { return backed_off_; }

  private:
    Clock::time_point times_[kLimit] = {};
    std::size_t count_ = 0;
    bool backed_off_ = false;
};

}  // namespace drelvane::background
