#pragma once

#include "platform/window_event.h"

#include <optional>

namespace core::platform {

// The apps' light or dark mode from the user's personalisation settings; empty on Windows
// versions without one.
std::optional<Theme> read_system_theme();

}  // namespace core::platform
