#include "background/list_outputs.h"

#include <cstdio>
#include <string>
#include <vector>

#include "background/desktop_display.h"
#include "platform/monitors.h"

namespace drelvane::background {

namespace {

int refuse(const std::string& why) {
    const std::string line = "Cannot list the outputs: " + why + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return 1;
}

}  // namespace

int list_outputs() {
    // Without a display the list would be empty, as if it had no monitor.
    if (auto display = check_desktop_display(); !display.ok()) {
        return refuse(display.error().description());
    }
    const std::vector<core::platform::MonitorInfo> monitors = core::platform::list_monitors();
    // An empty list would look like a success to a script that starts one host per line.
    if (monitors.empty()) {
        return refuse("no monitor found");
    }
    for (const core::platform::MonitorInfo& monitor : monitors) {
        std::fwrite(monitor.name.data(), 1, monitor.name.size(), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace drelvane::background
