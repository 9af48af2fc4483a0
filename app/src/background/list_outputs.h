#pragma once

namespace drelvane::background {

// The "list" command: the monitor names, primary first, one a line on standard output.
// Without a display, or with no monitor on it, it says so on standard error. Returns the exit
// code.
int list_outputs();

}  // namespace drelvane::background
