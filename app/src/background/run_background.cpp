/*
 * Picks the function for the command's type at compile time and passes its result on as the exit
 * code.
 */
#include "background/run_background.h"

#include <type_traits>
#include <utility>

#include "background/host.h"
#include "background/list_outputs.h"
#include "background/stop_background.h"
#include "background/supervisor.h"
#include "platform/io.h"

namespace drelvane::background {

int run_background(const BackgroundCommand& command, core::platform::StopSignalWatch& stops) {
    core::platform::init_exe_path();
    return std::visit(
        [&stops](const auto& c) -> int {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, Stop>) {
                // Short commands have nothing to shut down: a request ends them as usual.
                core::platform::StopSignalWatch::hand_back(std::move(stops));
                return stop_background();
            } else if constexpr (std::is_same_v<C, List>) {
                core::platform::StopSignalWatch::hand_back(std::move(stops));
                return list_outputs();
            } else if constexpr (std::is_same_v<C, Supervise>) {
                // The watch stays in use here: a request sets a flag that the supervision loop
                // polls, so the children can be ended in order.
                return run_supervisor(stops);
            } else {
                // Every remaining alternative lands here, so it must have `output` and `child` to
                // compile.
                return run_host(c.output, c.child, stops);
            }
        },
        command);
}

}  // namespace drelvane::background
