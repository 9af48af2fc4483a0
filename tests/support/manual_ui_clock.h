#pragma once

// A UI clock the test moves by hand; copies of clock() all read the same time.

#include "base/ui_clock.h"

#include <chrono>
#include <memory>

namespace korvel_test {

struct ManualUiClock {
    std::shared_ptr<core::base::UiInstant> now = std::make_shared<core::base::UiInstant>();

    core::base::UiClock clock() const {
        return [now = now] { return *now; };
    }
    void advance(std::chrono::duration<double> by) {
        *now += std::chrono::duration_cast<core::base::UiInstant::duration>(by);
    }
};

}  // namespace korvel_test
