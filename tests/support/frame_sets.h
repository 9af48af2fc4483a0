#pragma once

// Set 0 of a scene made by hand, for *_display_test.cpp files that record frames without the
// frame-uniform step.
#ifndef _WIN32

#include "vulkan/vulkan_context.h"

#include <cstdint>

namespace korvel_test {

// What ensure_frame_uniforms would make: one set 0 per swapchain image, from the frame set
// allocator, with a uniform buffer and the default texture. A failed step is a test failure.
void give_frame_sets(core::vulkan::VulkanContext& context, std::uint64_t scene);

}  // namespace korvel_test

#endif
