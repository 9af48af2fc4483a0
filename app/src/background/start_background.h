#pragma once

namespace drelvane::background {

// Starts the desktop host as a process of its own unless one is running already.
void start_desktop_background();

}  // namespace drelvane::background
