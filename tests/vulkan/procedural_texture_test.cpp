/*
 * Registers textures under names and looks them up again, checking that a lookup returns the
 * registered fields and shares the pixel block. It also checks that a repeated name replaces its
 * own entry and no other.
 */
#include "vulkan/procedural_texture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace core::vulkan {
namespace {

// The registry is process-wide and never emptied, so every test uses names of its own.

util::SharedBytes bytes(std::size_t count, std::uint8_t value) {
    return std::make_shared<const std::vector<std::uint8_t>>(count, value);
}

TEST(ProceduralTextureTest, UnregisteredNameIsNotFound) {
    EXPECT_FALSE(find_procedural_texture("procedural_test_never_registered").has_value());
}

TEST(ProceduralTextureTest, LookupSharesThePixelsOfTheEntry) {
    // Width 2 times height 3 at two bytes per pixel makes 12 bytes.
    const util::SharedBytes pixels = bytes(2 * 3 * 2, 7);
    register_procedural_texture("procedural_test_found", pixels, 2, 3, 22);
    const auto found = find_procedural_texture("procedural_test_found");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name, "procedural_test_found");
    EXPECT_EQ(found->pixels, pixels);  // the same block, not a copy
    EXPECT_EQ(found->width, 2u);
    EXPECT_EQ(found->height, 3u);
    EXPECT_EQ(found->format, 22u);
}

TEST(ProceduralTextureTest, RegisteringANameAgainReplacesItsEntry) {
    register_procedural_texture("procedural_test_twice", bytes(4, 1), 1, 1, 37);
    // Registered between the two uses of the other name, so a replacement that hit the wrong entry
    // would show.
    register_procedural_texture("procedural_test_other", bytes(4, 9), 1, 1, 37);
    const util::SharedBytes second = bytes(2 * 2 * 2, 2);
    // Pixels, width, height and format all differ from the first registration, so any field left
    // over from it fails a check below.
    register_procedural_texture("procedural_test_twice", second, 2, 2, 22);

    const auto found = find_procedural_texture("procedural_test_twice");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->pixels, second);
    EXPECT_EQ(found->width, 2u);
    EXPECT_EQ(found->height, 2u);
    EXPECT_EQ(found->format, 22u);
    // The neighbour is untouched.
    EXPECT_EQ(find_procedural_texture("procedural_test_other")->pixels->front(), 9);
}

}  // namespace
}  // namespace core::vulkan
