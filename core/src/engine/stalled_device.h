#pragma once

#include "engine/engine_shared.h"
#include "engine/message_hub.h"

namespace core::vulkan {
class VulkanContext;
}

namespace core::engine {

// Ends the run once a wait on `context`'s device passed its bound: what it draws would never
// come. Said like a device that cannot start (the fatal box unless headless), kept as the
// engine's failure, and Shutdown sent to all; `reported` keeps it to once. True when it did.
bool end_run_if_device_stalled(const MessageHub& hub, const vulkan::VulkanContext& context,
                               EngineSharedLock& shared, bool& reported);

}  // namespace core::engine
