/*
 * Checks the fixture's device in two ways. The first test compares the chosen queues, capabilities
 * and log lines, with values that hold for lavapipe. The second follows shared ownership, letting
 * go of the device's holders one by one until the last is dropped on another thread.
 */
#include "support/vulkan_fixture.h"

#include "vulkan/buffer.h"
#include "vulkan/device_selection.h"
#include "vulkan/texture.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

namespace {

class DeviceGpuTest : public korvel_test::VulkanFixture {};

TEST_F(DeviceGpuTest, LavapipeHasOneFamilyForEverything) {
    EXPECT_EQ(gpu().graphics.family_index, 0u);
    EXPECT_EQ(gpu().compute.family_index, 0u);
    // Both roles share one queue handle, so submissions for either need the same external
    // synchronization.
    EXPECT_EQ(gpu().compute.handle, gpu().graphics.handle);
    EXPECT_FALSE(gpu().transfer);
    EXPECT_EQ(device()->physical_device(), gpu().physical_device);
    EXPECT_EQ(device()->caps().enabled_features.samplerAnisotropy, VK_TRUE);

    const std::vector<std::string> lines = log_lines();
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 matches only at the start of the line, so whatever follows the name
    // may vary.
    EXPECT_EQ(lines[0].rfind("core::vulkan::device: Selected GPU: llvmpipe", 0), 0u) << lines[0];
    EXPECT_EQ(count_log_line("core::vulkan::device: Graphics Queue Family: 0"), 1u);
    // The line must appear once or not at all, in step with the capability flag.
    EXPECT_EQ(count_log_line("core::vulkan::device: VK_EXT_external_memory_host enabled"),
              device()->caps().external_memory_host ? 1u : 0u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("Dedicated Transfer Queue"), std::string::npos);
        EXPECT_EQ(line.find("samplerAnisotropy unsupported"), std::string::npos);
    }
}

// The instance and the library stay alive as long as any GPU object does, and the last
// holder may be another thread.
TEST_F(DeviceGpuTest, ObjectsKeepTheDeviceAliveAfterTheContextLetsGo) {
    auto buffer = core::vulkan::Buffer::create(
        device(), 64, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    ASSERT_TRUE(buffer.ok());
    auto texture = core::vulkan::create_image(device(), {.format = VK_FORMAT_R8G8B8A8_UNORM,
                                                         .usage = VK_IMAGE_USAGE_SAMPLED_BIT,
                                                         .width = 2,
                                                         .height = 2,
                                                         .depth = 1,
                                                         .aspect = VK_IMAGE_ASPECT_COLOR_BIT,
                                                         .mip_levels = 1,
                                                         .samples = VK_SAMPLE_COUNT_1_BIT,
                                                         .with_sampler = true});
    ASSERT_TRUE(texture.ok());
    // Weak pointers observe the lifetime without adding an owner that would hide a release.
    std::weak_ptr<core::vulkan::Device> watch = device();
    std::weak_ptr<const core::vulkan::Instance> instance_watch = instance();

    // From here the buffer and the texture are what keep the device alive.
    release_device();
    ASSERT_FALSE(watch.expired());
    const std::array<uint32_t, 2> values{1, 2};
    // Uploads 8 bytes into the 64-byte buffer, to show that the device is still usable and not
    // merely allocated.
    EXPECT_TRUE(buffer->upload(values).ok());

    // Moving the buffer out leaves no owner behind in the result object. Once the texture is
    // dropped too, the shared buffer is the sole holder.
    auto shared = std::make_shared<core::vulkan::Buffer>(std::move(buffer).value());
    { auto drop = std::move(texture).value(); }
    ASSERT_FALSE(watch.expired());

    // The lambda must be mutable to reset its captured pointer. The reset destroys the device on
    // that thread, and the join makes sure this is over before the check.
    std::thread last_holder([held = std::move(shared)]() mutable { held.reset(); });
    last_holder.join();
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(instance_watch.expired());  // the fixture still holds the instance
    EXPECT_EQ(validation_message_count(), 0);
}

}  // namespace
