#include "vulkan/texture.h"

#include "support/fake_device.h"

#include <gtest/gtest.h>

namespace {

using core::vulkan::create_image;
using core::vulkan::ImageDesc;
using korvel_test::FakeVulkan;

// The image is 4 x 4 x 1 texels of four bytes each, so its first level holds 64 bytes. The upload
// test depends on that number, so a change of size or format here changes its expected message
// too.
ImageDesc desc(uint32_t levels, VkImageUsageFlags usage, bool sampler) {
    return ImageDesc{.format = VK_FORMAT_R8G8B8A8_UNORM,
                     .usage = usage,
                     .width = 4,
                     .height = 4,
                     .depth = 1,
                     .aspect = VK_IMAGE_ASPECT_COLOR_BIT,
                     .mip_levels = levels,
                     .samples = VK_SAMPLE_COUNT_1_BIT,
                     .with_sampler = sampler};
}

constexpr VkImageUsageFlags kSampled = VK_IMAGE_USAGE_SAMPLED_BIT;
constexpr VkImageUsageFlags kStorage = VK_IMAGE_USAGE_STORAGE_BIT;

TEST(Texture, StorageViewOnlyForMipmappedStorageImages) {
    FakeVulkan vk;
    struct Case {
        uint32_t levels;
        VkImageUsageFlags usage;
        bool storage_view;
    };
    // The extra view needs both more than one level and storage usage. The second case lacks the
    // levels and the third lacks the usage, so each half of the condition is tested alone.
    for (const Case& c : {Case{2, kSampled | kStorage, true}, Case{1, kSampled | kStorage, false},
                          Case{3, kSampled, false}}) {
        vk.views.clear();
        auto texture = create_image(vk.make_device(), desc(c.levels, c.usage, false));
        ASSERT_TRUE(texture.ok());
        EXPECT_EQ(texture->storage_view() != VK_NULL_HANDLE, c.storage_view) << c.levels;
        // Stops the test on a wrong count, because the lines below index views[0] and views[1].
        ASSERT_EQ(vk.views.size(), c.storage_view ? 2u : 1u);
        EXPECT_EQ(vk.views[0].subresourceRange.levelCount, c.levels);
        if (c.storage_view) {
            // The storage view covers level 0 alone while the first view spans the whole chain:
            // with 2 levels the counts are 2 and 1.
            EXPECT_EQ(vk.views[1].subresourceRange.baseMipLevel, 0u);
            EXPECT_EQ(vk.views[1].subresourceRange.levelCount, 1u);
        }
    }
}

TEST(Texture, SamplerAnisotropyFollowsTheDevice) {
    FakeVulkan vk;
    struct Case {
        bool feature;
        float limit;
        VkBool32 enabled;
        float max;
    };
    // With the feature off the limit of 16 is ignored and the value stays 1. With it on the value
    // is the smaller of the device limit and 16, so 8 stays 8 and 32 becomes 16.
    for (const Case& c : {Case{false, 16.0f, VK_FALSE, 1.0f}, Case{true, 8.0f, VK_TRUE, 8.0f},
                          Case{true, 16.0f, VK_TRUE, 16.0f}, Case{true, 32.0f, VK_TRUE, 16.0f}}) {
        auto caps = FakeVulkan::default_caps();
        caps.enabled_features.samplerAnisotropy = c.feature ? VK_TRUE : VK_FALSE;
        caps.properties.limits.maxSamplerAnisotropy = c.limit;
        vk.samplers.clear();
        auto texture = create_image(vk.make_device(caps), desc(3, kSampled, true));
        ASSERT_TRUE(texture.ok());
        ASSERT_EQ(vk.samplers.size(), 1u);
        EXPECT_EQ(vk.samplers[0].anisotropyEnable, c.enabled) << c.limit;
        EXPECT_EQ(vk.samplers[0].maxAnisotropy, c.max) << c.limit;
        // maxLod is the level count given to desc, here 3, whatever the anisotropy case.
        EXPECT_EQ(vk.samplers[0].maxLod, 3.0f);
    }
}

TEST(Texture, ReleasesSamplerStorageViewViewImageMemoryThenDevice) {
    FakeVulkan vk;
    {
        // Two levels, storage usage and a sampler together make the texture own every optional
        // object. The device is passed as a temporary, so the texture's release is also what ends
        // the device.
        auto texture = create_image(vk.make_device(), desc(2, kSampled | kStorage, true));
        ASSERT_TRUE(texture.ok());
        EXPECT_EQ(texture->debug_text(), "Texture { width: 4, height: 4, format: R8G8B8A8_UNORM }");
        // Cleared inside the scope, so that the list compared below holds just what the texture's
        // destructor does at the closing brace.
        vk.calls.clear();
    }
    // Made in the order image 100, memory 101, view 102, storage view 103, sampler 104.
    EXPECT_EQ(vk.calls, (std::vector<std::string>{"vkDestroySampler 104", "vkDestroyImageView 103",
                                                  "vkDestroyImageView 102", "vkDestroyImage 100",
                                                  "vkFreeMemory 101", "vkDestroyDevice 1"}));
}

TEST(Texture, ZeroSizedImagesAndMissingMemoryAreErrors) {
    FakeVulkan vk;
    ImageDesc empty = desc(1, kSampled, false);
    // A zero extent has to be refused before the driver is asked for anything, hence the empty
    // list of vkCreateImage calls.
    empty.width = 0;
    EXPECT_FALSE(create_image(vk.make_device(), empty).ok());
    EXPECT_TRUE(vk.calls_of("vkCreateImage").empty());

    vk.image_needs = {4096, 256, 0x2};  // host-visible only: no device-local type allowed
    vk.calls.clear();
    auto texture = create_image(vk.make_device(), desc(1, kSampled, false));
    ASSERT_FALSE(texture.ok());
    EXPECT_EQ(texture.error().message(), "Failed to find suitable memory type");
    // The image exists before its memory is chosen, so this failure has to destroy it again. No
    // vkFreeMemory appears because nothing was allocated.
    EXPECT_EQ(vk.calls, (std::vector<std::string>{"vkCreateImage 100", "vkDestroyImage 100",
                                                  "vkDestroyDevice 1"}));
}

TEST(Texture, UploadRefusesAByteCountThatIsNotTheImageSize) {
    FakeVulkan vk;
    auto device = vk.make_device();
    auto pool = core::vulkan::CommandPool::create(device, 0);
    ASSERT_TRUE(pool.ok());
    auto texture = create_image(device, desc(1, kSampled | VK_IMAGE_USAGE_TRANSFER_DST_BIT, false));
    ASSERT_TRUE(texture.ok());
    // Drops the calls that made the pool and the texture, so any later entry would come from an
    // upload.
    vk.calls.clear();
    // 63 and 65 sit on either side of the right size, 0 is the empty span, and 16 is the texel
    // count, which a check that forgot the four bytes per texel would accept.
    for (std::size_t size : {std::size_t{0}, std::size_t{63}, std::size_t{65}, std::size_t{16}}) {
        std::vector<std::uint8_t> bytes(size);
        auto uploaded = texture->upload_pixels(*pool, {}, bytes);
        ASSERT_FALSE(uploaded.ok()) << size;
        EXPECT_EQ(uploaded.error().message(),
                  "Texture upload of " + std::to_string(size) + " bytes, the image holds 64");
    }
    EXPECT_TRUE(vk.calls.empty());  // nothing was made or recorded
}

}  // namespace
