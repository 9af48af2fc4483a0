#pragma once

namespace drelvane::background {

// The "list" command: the monitor names, primary first, one a line on standard output.
void list_outputs();

}  // namespace drelvane::background
