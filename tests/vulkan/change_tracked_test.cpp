/*
 * Checks when tracked values raise their changed flag: setting an equal value leaves it down, a
 * different one raises it.
 */
#include <gtest/gtest.h>

#include "vulkan/change_tracked.h"

namespace core::vulkan {
namespace {

TEST(ChangeTracked, OnlyADifferentValueRaisesTheFlag) {
    TrackedU32 count(3);
    count.set(3);
    EXPECT_FALSE(count.changed());
    count.set(4);
    EXPECT_EQ(count.get().first, 4u);
    EXPECT_TRUE(count.get().second);

    TrackedOptionalBytes bytes;
    bytes.set(std::nullopt);
    EXPECT_FALSE(bytes.changed());
    // An empty vector is still a value, so it differs from nullopt.
    bytes.set(std::vector<std::uint8_t>{});
    EXPECT_TRUE(bytes.changed());
}

TEST(ChangeTracked, BuffersCompareByIdentityOrHandles) {
    TrackedBuffer buffer;
    buffer.set(std::nullopt);
    EXPECT_FALSE(buffer.changed());
    // Likewise a null pointer inside the optional differs from no pointer.
    buffer.set(std::shared_ptr<Buffer>());
    EXPECT_TRUE(buffer.changed());
    EXPECT_TRUE(SameBuffer{}(std::shared_ptr<Buffer>(), std::shared_ptr<Buffer>()));
    EXPECT_FALSE(SameBuffer{}(std::nullopt, std::shared_ptr<Buffer>()));
}

}  // namespace
}  // namespace core::vulkan
