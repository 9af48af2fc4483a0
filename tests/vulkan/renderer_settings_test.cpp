/*
 * Sets four process-wide Vulkan options through their setters and checks that one snapshot record
 * shows them together. The values found at the start are written back at the end, because this
 * state outlives the test and would otherwise reach later tests in the same process.
 */
#include "vulkan/renderer_settings.h"

#include "vulkan/msaa_samples.h"
#include "vulkan/pipeline_cache.h"
#include "vulkan/surface.h"
#include "vulkan/swapchain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

using core::vulkan::current_renderer_settings;
using core::vulkan::RendererSettings;

// Each process-wide setter reaches its own field of the record a context is made with.
TEST(RendererSettings, TheRecordFollowsTheProcessWideSetters) {
    const RendererSettings before = current_renderer_settings();
    const std::optional<std::filesystem::path> cache =
        core::vulkan::configured_pipeline_cache_path();
    // The test expects to start from the defaults, so a setting left changed earlier in the
    // process is reported here.
    EXPECT_EQ(before, RendererSettings{});

    core::vulkan::set_force_fifo(true);
    core::vulkan::set_requested_msaa_samples(4);
    // This setter takes path and flag together, so the current path is passed back unchanged; an
    // unset one becomes an empty path.
    core::vulkan::configure_pipeline_cache(cache.value_or(std::filesystem::path()), true);
    core::vulkan::set_headless_surface(true);
    EXPECT_EQ(current_renderer_settings(), (RendererSettings{.force_fifo = true,
                                                             .msaa_samples = 4,
                                                             .async_pipeline_builds = true,
                                                             .headless_surface = true}));

    core::vulkan::set_force_fifo(before.force_fifo);
    core::vulkan::set_requested_msaa_samples(before.msaa_samples);
    core::vulkan::configure_pipeline_cache(cache.value_or(std::filesystem::path()),
                                           before.async_pipeline_builds);
    core::vulkan::set_headless_surface(before.headless_surface);
    EXPECT_EQ(current_renderer_settings(), before);
}

}  // namespace
