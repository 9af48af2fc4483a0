#pragma once

#include "engine/engine_message.h"
#include "engine/engine_shared.h"
#include "engine/message_hub.h"
#include "engine/recreate_surface.h"

namespace core::engine {

// The render thread's reaction to one message: most kinds reach one operation of the
// context, a few change the render flags or replace the context. The message is only read,
// since other threads may hold the same one. False only for a Shutdown (also inside a
// Batch), which ends the render thread.
bool handle_render_message(const EngineMessage& message, const MessageHub& hub,
                           ContextSlot& context, EngineSharedLock& shared);

}  // namespace core::engine
