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

// Writes out what every output holds so far (each bounds its own wait), for a process about to
// end without running its destructors.
void flush_log_outputs();

}  // namespace core::util
