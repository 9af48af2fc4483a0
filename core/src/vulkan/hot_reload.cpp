/*
 * Decides whether shader hot reloading is wanted and, if so, runs a background thread that polls
 * shader folders. The environment setting becomes candidate folders, the existing ones go to the
 * watcher, and the watcher gets its compiler, sleep and path lookup as functions.
 */
#include "vulkan/hot_reload.h"

#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "vulkan/hot_reload_compiler.h"
#include "vulkan/hot_reload_folders.h"
#include "vulkan/hot_reload_watcher.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace core::vulkan {

namespace fs = std::filesystem;

void start_hot_reload(ShaderReloadSink reload) {
    const std::optional<std::vector<fs::path>> candidates = hot_shader_folder_candidates(
        platform::env_var("KORVEL_HOT_SHADERS"), development_shader_folders());
    if (!candidates) {
        return;
    }
    std::vector<fs::path> folders = existing_folders(*candidates);
    if (folders.empty()) {
        return;
    }
    // The lambda owns the folders and the sink because the detached thread outlives this call; it
    // is mutable so that both can be moved onward.
    platform::Thread::spawn([folders = std::move(folders), reload = std::move(reload)]() mutable {
        hot_reload_watch(std::move(folders), std::move(reload));
    }).detach();
}

void hot_reload_watch(std::vector<fs::path> folders, ShaderReloadSink reload) {
    // One file per process: every desktop-host child may watch the same folders.
    fs::path output =
        platform::temp_dir() / fmt::format("korvel_hot_{}.spv", platform::process_id());
    // The compiler gets a copy of the folders here, before the next statement moves them into the
    // watcher.
    ShaderCompiler compile = glslang_compiler(folders, std::move(output));
    ShaderWatcher watcher(
        std::move(folders), std::move(reload), std::move(compile),
        [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
        [](const fs::path& source) { return compiled_spirv_path(source); });
    // Runs once, ahead of the first poll.
    watcher.start();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(350));
        watcher.poll();
    }
}

}  // namespace core::vulkan
