#pragma once

#include "util/result.h"

namespace drelvane::background {

// The name of the per-user login entry that starts the desktop host.
inline constexpr const char* kAutostartName = "KorvelDrelvane";

// On: the login entry runs this executable with "--background"; an error says why it was not
// written (the executable's path unknown, the entry's place unusable). Off: the entry is
// removed, errors ignored.
core::util::Result<void> set_autostart(bool on);

}  // namespace drelvane::background
