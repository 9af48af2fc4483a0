#include <cstdio>
#include <exception>
#include <optional>

#include "base/font_atlas/font_atlas_scene.h"
#include "engine/engine.h"
#include "platform/io.h"
#include "vulkan/pipeline_cache.h"

namespace {

int run_drelvane() {
    using core::engine::Engine;
    using core::engine::EngineMessage;
    try {
        Engine engine = Engine::create(std::nullopt);
        engine.set_font_atlas_scene(core::base::shared_font_atlas_scene);
        // The picker's cache file; the data directory needs the executable path that creating
        // the engine recorded.
        core::vulkan::configure_pipeline_cache(
            core::platform::data_dir() / core::vulkan::kAppPipelineCacheFile, true);
        auto result = std::move(engine).run([](EngineMessage, Engine&) {});
        if (!result.ok()) {
            std::fprintf(stderr, "drelvane: %s\n", result.error().description().c_str());
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "drelvane: %s\n", e.what());
        return 1;
    }
}

}  // namespace

#ifdef _WIN32
int wmain(int, wchar_t**) {
#else
int main(int, char**) {
#endif
    return run_drelvane();
}
