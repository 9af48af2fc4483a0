#pragma once

namespace drelvane::background {

// The name of the per-user login entry that starts the desktop host.
inline constexpr const char* kAutostartName = "KorvelDrelvane";

// On: the login entry runs this executable with "--background" (nothing is written when the
// executable's path is unknown). Off: the entry is removed. Errors are ignored.
void set_autostart(bool on);

}  // namespace drelvane::background
