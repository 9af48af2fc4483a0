#pragma once

#include <filesystem>
#include <vector>

#include "vulkan/hot_reload_watcher.h"

namespace core::vulkan {

// Starts the shader watcher when KORVEL_HOT_SHADERS asks for it and one of the folders it
// names exists; returns at once. The watcher runs detached until the process ends.
void start_hot_reload(ShaderReloadSink reload);

// The watcher thread's body: polls `folders` and hands each recompiled shader to `reload`.
// Never returns.
[[noreturn]] void hot_reload_watch(std::vector<std::filesystem::path> folders,
                                   ShaderReloadSink reload);

}  // namespace core::vulkan
