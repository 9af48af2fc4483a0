/*
 * Lists the display monitors with the primary one first. EnumDisplayMonitors runs the callback for
 * each monitor before it returns, so the caller's local vector can be handed over by address in
 * the LPARAM.
 */
#include "platform/monitors.h"

#include "platform/win32/wide_text.h"

#include <windows.h>

namespace core::platform {

namespace {

BOOL CALLBACK monitor_enum_proc(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto& monitors = *reinterpret_cast<std::vector<MonitorInfo>*>(data);
    MONITORINFOEXW info{};
    info.cbSize = sizeof(info);
    if (!::GetMonitorInfoW(monitor, &info)) {
        // TRUE continues the enumeration: a monitor that cannot be read is left out and the rest
        // are still listed.
        return TRUE;
    }
    const std::wstring_view device(info.szDevice, wcsnlen(info.szDevice, CCHDEVICENAME));
    MonitorInfo entry;
    entry.name = monitor_name_from_device(win32::from_wide(device));
    // Virtual-screen coordinates, negative for a monitor left of or above the primary.
    entry.left = info.rcMonitor.left;
    entry.top = info.rcMonitor.top;
    entry.right = info.rcMonitor.right;
    entry.bottom = info.rcMonitor.bottom;
    if ((info.dwFlags & MONITORINFOF_PRIMARY) != 0) {
        monitors.insert(monitors.begin(), std::move(entry));
    } else {
        monitors.push_back(std::move(entry));
    }
    return TRUE;
}

}  // namespace

std::vector<MonitorInfo> list_monitors() {
    std::vector<MonitorInfo> monitors;
    ::EnumDisplayMonitors(nullptr, nullptr, &monitor_enum_proc,
                          reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

}  // namespace core::platform
