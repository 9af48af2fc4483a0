/*
 * Reduces device names to monitor names by text comparison alone.
 */
#include "platform/monitors.h"

#include <string_view>

namespace core::platform {

std::string monitor_name_from_device(std::string device) {
    constexpr std::string_view kPrefix = "\\\\.\\";
    // substr clamps to the length, so a shorter or empty name ends the loop.
    while (std::string_view(device).substr(0, kPrefix.size()) == kPrefix) {
        device.erase(0, kPrefix.size());
    }
    return device;
}

}  // namespace core::platform
