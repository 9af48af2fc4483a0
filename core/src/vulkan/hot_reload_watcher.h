#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "util/shared_bytes.h"
#include "vulkan/hot_reload_compiler.h"

namespace core::vulkan {

// Where a recompiled shader goes: the bytes the running pipelines were built from and the new
// ones. Called on the watcher thread.
using ShaderReloadSink =
    std::function<void(util::SharedBytes old_spirv, util::SharedBytes new_spirv)>;

// The state of the shader watcher and one polling pass over it. The watcher thread owns it
// alone; the clock and the compiler are handed in so a pass can run without either.
class ShaderWatcher {
  public:
    using Pause = std::function<void(std::chrono::milliseconds)>;
    // Where the bytes the running pipelines use for a stage source are stored.
    using CompiledPath = std::function<std::filesystem::path(const std::filesystem::path&)>;

    ShaderWatcher(std::vector<std::filesystem::path> folders, ShaderReloadSink reload,
                  ShaderCompiler compile, Pause pause, CompiledPath compiled_path);

    // Records the time of every listed file and the compiled bytes of every stage source,
    // then logs what is watched.
    void start();

    // One pass: finds the changed files, recompiles the stage sources they affect and hands
    // the sink every source whose bytes changed. A failed compile
    // holds back every result of its pass.
    void poll();

  private:
    struct PathHash {
        std::size_t operator()(const std::filesystem::path& path) const noexcept {
            return std::filesystem::hash_value(path);
        }
    };

    void record_times(const std::vector<std::filesystem::path>& listed);
    std::vector<std::filesystem::path> affected_sources(
        const std::vector<std::filesystem::path>& listed,
        const std::vector<std::filesystem::path>& changed) const;

    std::vector<std::filesystem::path> folders_;
    ShaderReloadSink reload_;
    ShaderCompiler compile_;
    Pause pause_;
    CompiledPath compiled_path_;
    std::unordered_map<std::filesystem::path, std::filesystem::file_time_type, PathHash> times_;
    std::unordered_map<std::filesystem::path, util::SharedBytes, PathHash> current_;
};

}  // namespace core::vulkan
