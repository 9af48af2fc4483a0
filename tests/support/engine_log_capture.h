#pragma once

// Captures the engine's own targets, the ones its threads log to.

#include "support/log_capture.h"

namespace korvel_test {

class LogCapture : public TargetLogCapture {
  public:
    LogCapture()
        : TargetLogCapture({"core::engine", "core::engine::update_thread",
                            "core::engine::render_thread", "core::util"}) {}
};

}  // namespace korvel_test
