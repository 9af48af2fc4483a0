#ifndef _WIN32

#include "support/frame_sets.h"

#include <gtest/gtest.h>

#include "vulkan/buffer.h"
#include "vulkan/descriptor_set.h"

#include <memory>
#include <utility>
#include <vector>

namespace korvel_test {

void give_frame_sets(core::vulkan::VulkanContext& c, std::uint64_t scene) {
    using core::vulkan::Buffer;
    std::vector<core::vulkan::FrameSet> sets;
    std::vector<std::shared_ptr<Buffer>> buffers;
    for (std::size_t i = 0; i < c.swapchain->images().size(); ++i) {
        auto set = c.frame_set_allocator->allocate(c.frame_set_layout->handle());
        ASSERT_TRUE(set.ok()) << set.error().name();
        auto buffer = Buffer::create(
            c.device(), core::vulkan::kFrameUboSize, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        ASSERT_TRUE(buffer.ok()) << buffer.error().name();
        auto shared = std::make_shared<Buffer>(std::move(buffer).value());
        core::vulkan::write_uniform_buffer(*set, *c.device(), 0, *shared);
        core::vulkan::write_combined_image_sampler(*set, *c.device(), 1, c.default_texture->view(),
                                                   c.default_texture->sampler());
        sets.push_back({*set, c.frame_set_layout});
        buffers.push_back(std::move(shared));
    }
    c.frame_sets[scene] = std::move(sets);
    c.frame_uniform_buffers[scene] = std::move(buffers);
}

}  // namespace korvel_test

#endif
