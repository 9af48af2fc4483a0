#pragma once

#include <optional>
#include <span>
#include <string>

#include "capture/capture_options.h"

namespace drelvane::capture {

// `args` are the arguments after the program path. None when there are none (the picker
// starts); help and bad arguments end the process.
std::optional<CaptureOptions> parse_capture_args(std::span<const std::string> args);

}  // namespace drelvane::capture
