#pragma once

#include <windows.h>

namespace core::platform {

// Per-monitor DPI functions of Windows 10, looked up at run time so that older systems fall
// back to the system DPI.
void enable_per_monitor_dpi_awareness();
UINT window_dpi(HWND hwnd);
// The outer size of a window whose client area is width x height at dpi.
SIZE outer_size_for_client(int width, int height, DWORD style, DWORD ex_style, UINT dpi);

}  // namespace core::platform
