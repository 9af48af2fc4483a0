/*
 * Collects the process-wide renderer switches into one value by calling each getter at the moment
 * of the call, keeping no copy here.
 */
#include "vulkan/renderer_settings.h"

#include "vulkan/msaa_samples.h"
#include "vulkan/pipeline_cache.h"
#include "vulkan/surface.h"
#include "vulkan/swapchain.h"

namespace core::vulkan {

RendererSettings current_renderer_settings() {
    return RendererSettings{
        .force_fifo = force_fifo(),
        .msaa_samples = requested_msaa_samples(),
        .async_pipeline_builds = async_pipeline_builds(),
        .headless_surface = headless_surface(),
    };
}

}  // namespace core::vulkan
