#pragma once

#include <windows.h>

#include "util/result.h"

namespace drelvane::background {

// Where the host window goes among the desktop shell's windows.
struct ShellParent {
    HWND parent = nullptr;
    bool layered = false;   // the newer layout: a layered child of Progman
    HWND behind = nullptr;  // newer layout: the icon view the window sits directly behind
};

// Asks Progman for its worker window behind the icons, then finds the parent: the classic
// layout's top-level WorkerW that follows the one holding SHELLDLL_DefView, else the newer
// layout's Progman holding both SHELLDLL_DefView and WorkerW. The errors "Progman window not
// found (is Explorer running?)" and "desktop WorkerW window not found".
core::util::Result<ShellParent> find_shell_parent();

}  // namespace drelvane::background
