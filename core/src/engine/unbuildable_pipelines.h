#pragma once

#include "engine/engine_shared.h"
#include "engine/message_hub.h"

namespace core::vulkan {
class VulkanContext;
}

namespace core::engine {

// Ends the run once `context` could not build a pipeline even alone for want of memory: what
// needs it would never be drawn. Shown like a device that cannot start (the fatal box unless
// headless), kept as the engine's failure, and Shutdown sent to all. True when it did.
bool end_run_if_pipelines_unbuildable(const MessageHub& hub, vulkan::VulkanContext& context,
                                      EngineSharedLock& shared);

}  // namespace core::engine
