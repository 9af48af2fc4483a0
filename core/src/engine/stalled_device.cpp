/*
 * Turns a device wait that ran past its bound into the end of the run, once for each `reported`
 * flag.
 */
#include "engine/stalled_device.h"

#include "platform/fatal.h"
#include "vulkan/sync.h"
#include "vulkan/vulkan_context.h"

#include <chrono>
#include <optional>
#include <string>

namespace core::engine {

bool end_run_if_device_stalled(const MessageHub& hub, const vulkan::VulkanContext& context,
                               EngineSharedLock& shared, bool& reported) {
    const std::optional<std::chrono::nanoseconds> bound = context.device()->stalled();
    if (!bound || reported) {
        return false;
    }
    reported = true;
    const std::string why = vulkan::stall_text(*bound);
    platform::show_fatal(why);
    // An earlier failure is kept. The lock is held for this if alone, so it is free again before
    // Shutdown goes out.
    if (auto state = write_shared(shared); !state->failure) {
        state->failure = "nothing can be drawn, " + why;
    }
    hub.send(MessageTarget::All, msg::Shutdown{});
    return true;
}

}  // namespace core::engine
