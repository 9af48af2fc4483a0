#pragma once

#include "engine/engine_message.h"
#include "engine/engine_shared.h"
#include "engine/message_hub.h"
#include "engine/recreate_surface.h"
#include "vulkan/mesh_jobs_state.h"

namespace core::engine {

// The render thread's reaction to one message: most kinds reach one operation of the
// context, a few change the render flags or replace the context. The message is only read,
// since other threads may hold the same one. False only for a Shutdown (also inside a
// Batch), which ends the render thread. `keep` holds the terrain's registered variants beyond
// a context reset; without it they are not kept.
bool handle_render_message(const EngineMessage& message, const MessageHub& hub,
                           ContextSlot& context, EngineSharedLock& shared,
                           vulkan::MeshVariantStore* keep = nullptr);

}  // namespace core::engine
