#pragma once

namespace drelvane::background {

// Windows: attaches to the console of the process that started this one, so that the texts a
// command line produces reach it (the program is a GUI executable and has no console of its
// own). Nothing elsewhere.
void attach_parent_console();

}  // namespace drelvane::background
