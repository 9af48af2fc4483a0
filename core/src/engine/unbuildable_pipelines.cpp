/*
 * Turns a pipeline reported as unbuildable into a fatal message, a recorded failure and a Shutdown
 * for all.
 */
#include "engine/unbuildable_pipelines.h"

#include "platform/fatal.h"
#include "vulkan/vulkan_context.h"

#include <optional>
#include <string>

namespace core::engine {

bool end_run_if_pipelines_unbuildable(const MessageHub& hub, vulkan::VulkanContext& context,
                                      EngineSharedLock& shared) {
    std::optional<std::string> unbuildable = context.pipelines().take_unbuildable();
    if (!unbuildable) {
        return false;
    }
    platform::show_fatal(*unbuildable);
    // Replaces any failure recorded earlier; the lock ends with this statement, before Shutdown is
    // sent.
    write_shared(shared)->failure = "nothing can be drawn, " + *unbuildable;
    hub.send(MessageTarget::All, msg::Shutdown{});
    return true;
}

}  // namespace core::engine
