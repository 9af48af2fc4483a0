#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/monitors.h"
#include "util/result.h"

namespace drelvane::background {

// The monitor a host covers: the first (primary) one without a name, else the one whose name
// is exactly `output`. "no monitor found" or "no monitor named {}" otherwise.
core::util::Result<core::platform::MonitorInfo> choose_monitor(
    const std::vector<core::platform::MonitorInfo>& monitors,
    const std::optional<std::string>& output);

}  // namespace drelvane::background
