#pragma once

#include <chrono>

namespace core::engine {

// Time as the update loop sees it: a monotonic clock and a way to wait. Tests put in their own
// so that the number of fixed steps follows from the time they let pass.
class UpdateClock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~UpdateClock() = default;
    virtual TimePoint now() = 0;
    virtual void sleep_for(std::chrono::nanoseconds duration) = 0;

  protected:
    UpdateClock() = default;
    UpdateClock(const UpdateClock&) = default;
    UpdateClock& operator=(const UpdateClock&) = default;
};

// The steady clock and a real sleep.
class SteadyUpdateClock final : public UpdateClock {
  public:
    TimePoint now() override;
    void sleep_for(std::chrono::nanoseconds duration) override;
};

}  // namespace core::engine
