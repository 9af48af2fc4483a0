/*
 * Picks one monitor out of the caller's list, or returns an error text in its place.
 */
#include "background/choose_monitor.h"

#include <fmt/format.h>

namespace drelvane::background {

core::util::Result<core::platform::MonitorInfo> choose_monitor(
    const std::vector<core::platform::MonitorInfo>& monitors,
    const std::optional<std::string>& output) {
    // Only an absent name means the first monitor; an empty string is still searched for as a
    // name.
    if (!output) {
        if (monitors.empty()) {
            return core::util::Error::text("no monitor found");
        }
        return monitors.front();
    }
    for (const core::platform::MonitorInfo& monitor : monitors) {
        if (monitor.name == *output) {
            return monitor;
        }
    }
    return core::util::Error::text(fmt::format("no monitor named {}", *output));
}

}  // namespace drelvane::background
