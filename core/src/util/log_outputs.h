#pragma once

#include "util/log_filter.h"

#include <spdlog/common.h>

#include <vector>

namespace core::util {

// Gives every log target, made before or after, the process-wide outputs and its level from
// `filter`. Until then targets drop their lines. Happens once per process: a later call
// changes nothing and returns false.
bool install_log_outputs(std::vector<spdlog::sink_ptr> outputs, const LogFilter& filter);

bool log_outputs_installed();

}  // namespace core::util
