#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace core::platform {

// One display monitor: its whole area (not the work area) in virtual-screen coordinates.
struct MonitorInfo {
    std::string name;  // Windows: the device name without its leading "\\.\"; X11: the RandR name
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool operator==(const MonitorInfo&) const = default;
};

// The monitors, primary first, then the others in the system's order. Windows:
// EnumDisplayMonitors over the virtual screen; Linux: the RandR monitors of the default X
// display's screen, else the heads of a Xinerama screen (kXineramaMonitorPrefix and the head's
// number), else the whole screen as one monitor (kScreenMonitorName). Empty when there is
// none, or no display to ask.
std::vector<MonitorInfo> list_monitors();

// The names of X11 monitors that RandR does not name.
inline constexpr const char* kScreenMonitorName = "screen";
inline constexpr const char* kXineramaMonitorPrefix = "XINERAMA-";

// The device name as a monitor name: every leading "\\.\" removed.
std::string monitor_name_from_device(std::string device);

}  // namespace core::platform
