#include "background/list_outputs.h"

#include <cstdio>

#include "platform/monitors.h"

namespace drelvane::background {

void list_outputs() {
    for (const core::platform::MonitorInfo& monitor : core::platform::list_monitors()) {
        std::fwrite(monitor.name.data(), 1, monitor.name.size(), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
}

}  // namespace drelvane::background
