#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/stop_signal.h"

namespace drelvane::background {

// "background.txt" without an output; else "background_{}.txt" with every character of the
// name that is not an ASCII letter or digit (a multi-byte one counting as one) replaced by an
// underscore.
std::string host_log_file_name(const std::optional<std::string>& output);

// The Host command: the selected scene, drawn by a service-mode engine into a host window
// behind the desktop icons of the monitor `output` (the primary one without a name), fed
// with standard-input commands and reloaded when the settings files change. A `child` (one
// the supervisor started) ends with its input; a request in `stops` shuts it down. Returns the
// exit code once the engine has shut down: 1 when the host window could not be made or the
// engine failed (a worker thread stopped), else 0.
int run_host(const std::optional<std::string>& output, bool child,
             core::platform::StopSignalWatch& stops);

}  // namespace drelvane::background
