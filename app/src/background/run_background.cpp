#include "background/run_background.h"

#include <type_traits>

#include "background/host.h"
#include "background/list_outputs.h"
#include "background/stop_background.h"
#include "background/supervisor.h"
#include "platform/io.h"

namespace drelvane::background {

int run_background(const BackgroundCommand& command) {
    core::platform::init_exe_path();
    return std::visit(
        [](const auto& c) -> int {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, Stop>) {
                return stop_background();
            } else if constexpr (std::is_same_v<C, List>) {
                return list_outputs();
            } else if constexpr (std::is_same_v<C, Supervise>) {
                return run_supervisor();
            } else {
                return run_host(c.output, c.child);
            }
        },
        command);
}

}  // namespace drelvane::background
