#pragma once

// A device-function hook that catches GPU objects released while a frame may still use them,
// for *_display_test.cpp files.
#ifndef _WIN32

#include <vulkan/vulkan_core.h>

#include "vulkan/gpu_device.h"

#include <cstddef>
#include <string>
#include <vector>

namespace korvel_test {

// Follows the images each submitted command buffer names in its barriers until the host has
// waited for the submission's fence, and records every such image destroyed before that.
// The GPU is taken to be slow: a fence reads as signalled only once the host has waited for
// it, so a renderer that polls fences cannot see a frame finish early on a fast driver. One
// watch at a time: the device functions are plain pointers, so they share one record.
class SubmissionWatch {
  public:
    SubmissionWatch();
    ~SubmissionWatch();
    SubmissionWatch(const SubmissionWatch&) = delete;
    SubmissionWatch& operator=(const SubmissionWatch&) = delete;

    // For InstanceHooks::device_functions.
    core::vulkan::DeviceFunctionsHook hook();
    // "image destroyed while a submission using it is unfinished", one line per such destroy.
    std::vector<std::string> early_destroys() const;
    // Images destroyed after their last use was waited for.
    std::size_t settled_destroys() const;
};

}  // namespace korvel_test

#endif
