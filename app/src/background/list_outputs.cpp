#include "background/list_outputs.h"

#include <cstdio>
#include <string>

#include "background/desktop_display.h"
#include "platform/monitors.h"

namespace drelvane::background {

int list_outputs() {
    // Without a display the list would be empty, as if it had no monitor.
    if (auto display = check_desktop_display(); !display.ok()) {
        const std::string line = "Cannot list the outputs: " + display.error().description() + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        return 1;
    }
    for (const core::platform::MonitorInfo& monitor : core::platform::list_monitors()) {
        std::fwrite(monitor.name.data(), 1, monitor.name.size(), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace drelvane::background
