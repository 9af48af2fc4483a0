/*
 * Runs the descriptor allocator against a real Vulkan device and checks when it opens pools, when
 * freed room comes back and who keeps a pool alive. The fixture builds a layout, a small uniform
 * buffer and the allocator. Tests take sets through allocate() and prove them live by writing the
 * buffer into them. Results are read from pool_count() and live_sets(), which must follow each
 * set's destruction, move or overwrite at once. Sets are owning values, so their scope in a test
 * decides when they are freed.
 */
#include "support/vulkan_fixture.h"

#include "vulkan/buffer.h"
#include "vulkan/descriptor_set.h"
#include "vulkan/freeable_descriptor_allocator.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

using core::vulkan::Buffer;
using core::vulkan::DescriptorSetLayout;
using core::vulkan::FreeableDescriptorAllocator;
using core::vulkan::kSetsPerPool;
using core::vulkan::PooledDescriptorSet;

class FreeableDescriptorAllocatorTest : public korvel_test::VulkanFixture {
  protected:
    void SetUp() override {
        VulkanFixture::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the code below would go on to use a device that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        const VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
                                                   VK_SHADER_STAGE_VERTEX_BIT, nullptr};
        auto made = DescriptorSetLayout::create(device(), {&binding, 1});
        ASSERT_TRUE(made.ok()) << made.error().name();
        layout = std::make_shared<DescriptorSetLayout>(std::move(made).value());
        auto buffer = Buffer::create(
            device(), 64, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        ASSERT_TRUE(buffer.ok()) << buffer.error().name();
        uniforms.emplace(std::move(buffer).value());
        auto created = FreeableDescriptorAllocator::create(device());
        ASSERT_TRUE(created.ok()) << created.error().name();
        allocator.emplace(std::move(created).value());
    }
    void TearDown() override {
        // The members would otherwise live until the fixture's destructor, which runs after the
        // base TearDown. TearDown also runs when SetUp stopped at an ASSERT, and reset() on an
        // empty member does nothing.
        allocator.reset();
        uniforms.reset();
        layout.reset();
        VulkanFixture::TearDown();
    }

    PooledDescriptorSet allocate() {
        auto set = allocator->allocate(layout);
        EXPECT_TRUE(set.ok()) << set.error().name();
        // A failure is recorded without ending the test, and the caller gets an empty set in its
        // place.
        return set.ok() ? std::move(set).value() : PooledDescriptorSet{};
    }
    // A write into a freed or foreign set is a validation error, so this checks the set is live.
    void write(const PooledDescriptorSet& set) {
        core::vulkan::write_uniform_buffer(set.handle(), *device(), 0, *uniforms);
    }

    std::shared_ptr<DescriptorSetLayout> layout;
    // Optional because the value comes from a create() call that can fail, and so that TearDown
    // can end its life early.
    std::optional<Buffer> uniforms;
    std::optional<FreeableDescriptorAllocator> allocator;
};

TEST_F(FreeableDescriptorAllocatorTest, FullPoolPassesOnAndFreedRoomIsUsedAgain) {
    std::vector<PooledDescriptorSet> sets;
    for (std::uint32_t i = 0; i < kSetsPerPool; ++i) {
        sets.push_back(allocate());
    }
    EXPECT_EQ(allocator->pool_count(), 1u);

    // A freed set's room is taken before any new pool is made.
    sets.erase(sets.begin() + 10);
    // Erasing from the middle moves the later sets down one place by assignment and destroys the
    // last slot, so a drop of exactly one also shows that those moves neither lose a set nor free
    // one twice.
    EXPECT_EQ(allocator->live_sets(), kSetsPerPool - 1);
    sets.push_back(allocate());
    EXPECT_EQ(allocator->pool_count(), 1u);

    // The first pool is full again at kSetsPerPool sets, so this extra one needs a second pool.
    sets.push_back(allocate());
    EXPECT_EQ(allocator->pool_count(), 2u);
    EXPECT_EQ(allocator->live_sets(), kSetsPerPool + 1);
    for (const PooledDescriptorSet& set : sets) {
        write(set);
    }

    sets.clear();
    EXPECT_EQ(allocator->live_sets(), 0u);
}

TEST_F(FreeableDescriptorAllocatorTest, AllocateAndReleaseForeverKeepsOnePool) {
    for (int i = 0; i < 1000; ++i) {
        // The set dies at the end of each pass, so no more than one is live at a time and its room
        // must be reusable in the next pass.
        PooledDescriptorSet set = allocate();
        write(set);
    }
    EXPECT_EQ(allocator->pool_count(), 1u);
    EXPECT_EQ(allocator->live_sets(), 0u);
}

TEST_F(FreeableDescriptorAllocatorTest, MovesHandOverAndAssignmentFreesTheOverwrittenSet) {
    PooledDescriptorSet first = allocate();
    PooledDescriptorSet second = allocate();
    const VkDescriptorSet second_handle = second.handle();
    EXPECT_EQ(second.layout(), layout);

    PooledDescriptorSet moved(std::move(second));
    EXPECT_EQ(moved.handle(), second_handle);
    EXPECT_EQ(second.handle(), VK_NULL_HANDLE);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(allocator->live_sets(), 2u);

    // Two sets were live; the one first held is freed here and the moved one keeps its handle,
    // which leaves one.
    first = std::move(moved);
    EXPECT_EQ(first.handle(), second_handle);
    EXPECT_EQ(allocator->live_sets(), 1u);
    write(first);
}

TEST_F(FreeableDescriptorAllocatorTest, SetOutlivesTheAllocator) {
    PooledDescriptorSet set = allocate();
    allocator.reset();
    // The pool is still there, so the set can be written and freed.
    write(set);
    // Assigning an empty set frees the old one here, with the allocator already gone and the
    // device still up.
    set = PooledDescriptorSet{};
}

TEST_F(FreeableDescriptorAllocatorTest, MissingLayoutIsAnError) {
    auto set = allocator->allocate(nullptr);
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error().message(), "Descriptor set layout missing");
    EXPECT_EQ(allocator->live_sets(), 0u);
}

}  // namespace
