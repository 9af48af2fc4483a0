/*
 * Backs the update loop's clock with the standard steady clock and a blocking sleep of the calling
 * thread.
 */
#include "engine/update_clock.h"

#include <thread>

namespace core::engine {

UpdateClock::TimePoint SteadyUpdateClock::now() {
    return std::chrono::steady_clock::now();
}

void SteadyUpdateClock::sleep_for(std::chrono::nanoseconds duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace core::engine
