#include "run_app.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/font_atlas/font_atlas_scene.h"
#include "platform/io.h"
#include "vulkan/pipeline_cache.h"

namespace drelvane {

// For now: the window and its engine with no screen in it.
void run_app(core::engine::Engine engine) {
    using core::engine::Engine;
    using core::engine::EngineMessage;
    core::util::Result<void> result = [&] {
        Engine running = std::move(engine);
        running.set_font_atlas_scene(core::base::shared_font_atlas_scene);
        // The data directory needs the executable path that creating the engine recorded.
        core::vulkan::configure_pipeline_cache(
            core::platform::data_dir() / core::vulkan::kAppPipelineCacheFile, true);
        return std::move(running).run([](EngineMessage, Engine&) {});
    }();
    if (!result.ok()) {
        std::fprintf(stderr, "drelvane: %s\n", result.error().description().c_str());
        std::exit(1);
    }
}

}  // namespace drelvane
