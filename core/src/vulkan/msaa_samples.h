#pragma once

#include <vulkan/vulkan_core.h>

#include "vulkan/instance.h"

#include <cstdint>

namespace core::vulkan {

// Process-wide: the sample count asked of the main pass, 1 at start; 0 is stored as 1.
void set_requested_msaa_samples(uint32_t count);
uint32_t requested_msaa_samples();

// The largest of 8, 4, 2 that the request reaches and `supported` has, else 1.
VkSampleCountFlagBits choose_msaa_samples(uint32_t requested, VkSampleCountFlags supported);

// The main pass's sample count on this GPU: `requested` against the counts that both colour
// and depth framebuffer attachments support.
VkSampleCountFlagBits pick_msaa_samples(const Instance& instance, VkPhysicalDevice physical_device,
                                        uint32_t requested);

}  // namespace core::vulkan
