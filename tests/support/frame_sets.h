#pragma once

// Set 0 of a scene, for *_display_test.cpp files that record frames without the frame-uniform
// step.
#ifndef _WIN32

#include "vulkan/vulkan_context.h"

#include <cstdint>

namespace korvel_test {

// One set 0 per swapchain image, with a uniform buffer and the default texture, as the
// scene's camera block would get. A failure is a test failure.
void give_frame_sets(core::vulkan::VulkanContext& context, std::uint64_t scene);

}  // namespace korvel_test

#endif
