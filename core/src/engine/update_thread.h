#pragma once

#include <memory>

#include "engine/engine_shared.h"
#include "engine/message_hub.h"
#include "engine/scene_registry.h"

namespace core::engine {

// Body of the update thread; returns after Shutdown (or when its channel is closed).
void update_thread_main(MessageReceiver receiver, std::shared_ptr<const MessageHub> hub,
                        SharedEngineState shared, SharedSceneRegistry registry);

}  // namespace core::engine
