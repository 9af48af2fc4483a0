#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "engine/message_hub.h"

namespace core::vulkan {

// Starts the shader watcher when KORVEL_HOT_SHADERS asks for it and one of the folders it
// names exists; returns at once. The watcher runs detached until the process ends.
void start_hot_reload(std::shared_ptr<const engine::MessageHub> hub);

// The watcher thread's body: polls `folders` and sends each recompiled shader to the render
// thread. Never returns.
[[noreturn]] void hot_reload_watch(std::vector<std::filesystem::path> folders,
                                   std::shared_ptr<const engine::MessageHub> hub);

}  // namespace core::vulkan
