/*
 * Tests pool growth and reuse against a fake Vulkan that records calls and returns scripted
 * results. An allocator hands out sets from its current pool, retires that pool after 64 sets or
 * when the driver reports it full or fragmented, and tries once more on a new one. The resettable
 * allocator keeps its pools and resets them for the next round. Call logs are cleared just before
 * an allocator goes out of scope, so what remains shows the teardown alone.
 */
#include "vulkan/descriptor_pool.h"
#include "vulkan/resettable_descriptor_allocator.h"

#include "support/fake_device.h"

#include <gtest/gtest.h>

namespace {

using core::vulkan::DescriptorPoolAllocator;
using core::vulkan::ResettableDescriptorAllocator;
using korvel_test::fake_handle;
using korvel_test::FakeVulkan;

const VkDescriptorSetLayout kLayout = fake_handle<VkDescriptorSetLayout>(7);

TEST(DescriptorPoolAllocator, RollsOverToANewPoolAtSet65) {
    FakeVulkan vk;
    // Kept outside the block, because the allocator that knows its pools is gone by the time the
    // calls are compared.
    uint64_t current = 0;
    uint64_t retired = 0;
    {
        // The device is passed as a temporary, so the allocator is its last owner and the end of
        // the block destroys the pools and the device together.
        auto allocator = DescriptorPoolAllocator::create(vk.make_device()).value();
        const VkDescriptorPool first = allocator.current_pool();
        for (int i = 0; i < 64; ++i) {
            ASSERT_TRUE(allocator.allocate(kLayout).ok()) << i;
        }
        EXPECT_TRUE(allocator.retired_pools().empty());
        ASSERT_TRUE(allocator.allocate(kLayout).ok());
        ASSERT_EQ(allocator.retired_pools().size(), 1u);
        EXPECT_EQ(allocator.retired_pools()[0], first);
        EXPECT_NE(allocator.current_pool(), first);
        current = korvel_test::fake_id(allocator.current_pool());
        retired = korvel_test::fake_id(first);
        vk.calls.clear();
    }
    // The current pool first, then the retired ones, then the device.
    EXPECT_EQ(vk.calls,
              (std::vector<std::string>{"vkDestroyDescriptorPool " + std::to_string(current),
                                        "vkDestroyDescriptorPool " + std::to_string(retired),
                                        "vkDestroyDevice 1"}));
}

TEST(DescriptorPoolAllocator, RollsOverAfter64SetsEvenWhenTheDriverWouldGiveMore) {
    FakeVulkan vk;
    // With room for 1000 sets the driver reports no full pool, so only the allocator's own count
    // of 64 can cause the rollover.
    vk.sets_per_pool = 1000;  // as lavapipe, which does not enforce maxSets
    auto allocator = DescriptorPoolAllocator::create(vk.make_device()).value();
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(allocator.allocate(kLayout).ok());
    }
    EXPECT_TRUE(allocator.retired_pools().empty());
    ASSERT_TRUE(allocator.allocate(kLayout).ok());
    EXPECT_EQ(allocator.retired_pools().size(), 1u);
    // 65 sets took 65 calls. Waiting for the driver to refuse would have cost a 66th.
    EXPECT_EQ(vk.calls_of("vkAllocateDescriptorSets").size(), 65u);  // no failed attempt
}

TEST(DescriptorPoolAllocator, FragmentedPoolIsRetiredLikeAFullOne) {
    FakeVulkan vk;
    auto allocator = DescriptorPoolAllocator::create(vk.make_device()).value();
    // The single scripted error hits the first attempt, and the retry on the new pool succeeds.
    vk.allocate_set_results = {VK_ERROR_FRAGMENTED_POOL};
    ASSERT_TRUE(allocator.allocate(kLayout).ok());
    EXPECT_EQ(allocator.retired_pools().size(), 1u);

    // Other errors come back unchanged, with no new pool.
    vk.allocate_set_results = {VK_ERROR_OUT_OF_HOST_MEMORY};
    auto failed = allocator.allocate(kLayout);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), core::util::Error::vk(VK_ERROR_OUT_OF_HOST_MEMORY));
    EXPECT_EQ(allocator.retired_pools().size(), 1u);

    // A second failure after the rollover is returned; there is no third try.
    vk.allocate_set_results = {VK_ERROR_OUT_OF_POOL_MEMORY, VK_ERROR_OUT_OF_POOL_MEMORY};
    failed = allocator.allocate(kLayout);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), core::util::Error::vk(VK_ERROR_OUT_OF_POOL_MEMORY));
    EXPECT_EQ(allocator.retired_pools().size(), 2u);
}

TEST(DescriptorPoolAllocator, FailedReplacementPoolIsReturnedAndEveryPoolDestroyedOnce) {
    FakeVulkan vk;
    {
        auto allocator = DescriptorPoolAllocator::create(vk.make_device()).value();
        // With one set per pool the second allocation finds the pool full, and the scripted
        // creation error then strikes its replacement.
        vk.sets_per_pool = 1;
        ASSERT_TRUE(allocator.allocate(kLayout).ok());
        vk.create_pool_results = {VK_ERROR_OUT_OF_DEVICE_MEMORY};
        auto failed = allocator.allocate(kLayout);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error(), core::util::Error::vk(VK_ERROR_OUT_OF_DEVICE_MEMORY));
        // A later call still recovers.
        ASSERT_TRUE(allocator.allocate(kLayout).ok());
        vk.calls.clear();
    }
    const auto destroyed = vk.calls_of("vkDestroyDescriptorPool");
    ASSERT_EQ(destroyed.size(), 2u);
    // Equal entries would mean a double destroy, as could happen if the failed rollover left the
    // old pool both current and retired.
    EXPECT_NE(destroyed[0], destroyed[1]);
}

TEST(DescriptorPoolAllocator, FailedFirstPoolIsReturned) {
    FakeVulkan vk;
    // Scripted before create(), which makes the first pool itself, so the error comes from there
    // and not from a later allocate().
    vk.create_pool_results = {VK_ERROR_OUT_OF_DEVICE_MEMORY};
    auto allocator = DescriptorPoolAllocator::create(vk.make_device());
    ASSERT_FALSE(allocator.ok());
    EXPECT_EQ(allocator.error(), core::util::Error::vk(VK_ERROR_OUT_OF_DEVICE_MEMORY));
}

TEST(ResettableDescriptorAllocator, ResetReusesThePoolsInsteadOfGrowing) {
    FakeVulkan vk;
    vk.sets_per_pool = 1000;
    {
        auto allocator = ResettableDescriptorAllocator::create(vk.make_device());
        ASSERT_TRUE(allocator.ok());
        for (int rebuild = 0; rebuild < 5; ++rebuild) {
            // 100 sets split into 64 and 36, so each round uses two pools and later rounds must
            // manage with the same two.
            for (int i = 0; i < 100; ++i) {
                ASSERT_TRUE(allocator->allocate(kLayout).ok()) << rebuild << " " << i;
            }
            EXPECT_EQ(allocator->pool_count(), 2u);
            ASSERT_TRUE(allocator->reset().ok());
        }
        EXPECT_EQ(vk.calls_of("vkCreateDescriptorPool").size(), 2u);
        // Two pools reset once in each of five rounds.
        EXPECT_EQ(vk.calls_of("vkResetDescriptorPool").size(), 10u);
        vk.calls.clear();
    }
    EXPECT_EQ(vk.calls_of("vkDestroyDescriptorPool").size(), 2u);
    // The device has to go last, since the pools are its children and need it for their own
    // destruction.
    EXPECT_EQ(vk.calls.back(), "vkDestroyDevice 1");
}

}  // namespace
