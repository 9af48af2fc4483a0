#pragma once

#include <cstdint>

namespace core::vulkan {

// The process-wide renderer switches, as one context is made with them. The engine takes
// them from their process-wide values when it creates a context; a test passes its own.
struct RendererSettings {
    bool force_fifo = false;             // present with FIFO whatever else the surface offers
    std::uint32_t msaa_samples = 1;      // the sample count asked of the main pass
    bool async_pipeline_builds = false;  // graphics pipelines built on their own threads
    bool headless_surface = false;       // a headless surface instead of the window's

    bool operator==(const RendererSettings&) const = default;
};

// The process-wide values as they stand (set_force_fifo, set_requested_msaa_samples,
// configure_pipeline_cache, set_headless_surface).
RendererSettings current_renderer_settings();

}  // namespace core::vulkan
