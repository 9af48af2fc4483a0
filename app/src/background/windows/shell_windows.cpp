/*
 * Finds the shell window that can hold the background window behind the desktop icons. It asks
 * Progman for a worker window, then looks for the layout with a separate top-level WorkerW, and
 * failing that for the one where Progman holds both icons and worker.
 */
#include "background/windows/shell_windows.h"

namespace drelvane::background {

namespace {

// EnumWindows callback of the classic layout; `data` points at the result.
BOOL CALLBACK find_desktop_workerw(HWND window, LPARAM data) {
    auto* found = reinterpret_cast<HWND*>(data);
    if (::FindWindowExW(window, nullptr, L"SHELLDLL_DefView", nullptr) != nullptr) {
        *found = ::FindWindowExW(nullptr, window, L"WorkerW", nullptr);
    }
    // Returning FALSE stops the enumeration at the first match.
    return *found == nullptr ? TRUE : FALSE;
}

}  // namespace

core::util::Result<ShellParent> find_shell_parent() {
    HWND progman = ::FindWindowW(L"Progman", nullptr);
    if (progman == nullptr) {
        return core::util::Error::text("Progman window not found (is Explorer running?)");
    }
    // Undocumented, answered by Explorer: creates the worker window behind the icons.
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(progman, 0x052C, 0xD, 1, SMTO_NORMAL, 1000, &ignored);

    HWND workerw = nullptr;
    ::EnumWindows(&find_desktop_workerw, reinterpret_cast<LPARAM>(&workerw));
    if (workerw != nullptr) {
        // This WorkerW already lies behind the icons, so no layering or sibling is needed.
        return ShellParent{workerw, false, nullptr};
    }
    HWND view = ::FindWindowExW(progman, nullptr, L"SHELLDLL_DefView", nullptr);
    HWND inner = ::FindWindowExW(progman, nullptr, L"WorkerW", nullptr);
    if (view == nullptr || inner == nullptr) {
        return core::util::Error::text("desktop WorkerW window not found");
    }
    // The worker only confirms the layout; the parent is Progman itself, with the host placed
    // under `view`.
    return ShellParent{progman, true, view};
}

}  // namespace drelvane::background
