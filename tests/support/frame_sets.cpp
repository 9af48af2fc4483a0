/*
 * Has the context's scene frames ensure the uniforms of one scene; an error becomes a fatal
 * failure that ends only this helper.
 */
#ifndef _WIN32

#include "support/frame_sets.h"

#include <gtest/gtest.h>

namespace korvel_test {

void give_frame_sets(core::vulkan::VulkanContext& c, std::uint64_t scene) {
    auto made = c.scene_frames().ensure_frame_uniforms(scene);
    ASSERT_TRUE(made.ok()) << made.error().name();
}

}  // namespace korvel_test

#endif
