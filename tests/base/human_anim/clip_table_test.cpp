/*
 * Checks the lookup of animation clips by name: a known name yields its row and duration, and an
 * unknown one yields no index.
 */
#include "base/human_anim/clip_table.h"

#include <gtest/gtest.h>

namespace core::base {
namespace {

TEST(ClipTableTest, EveryTableNameFindsItsOwnRow) {
    for (std::size_t i = 0; i < HUMAN_CLIPS.size(); ++i) {
        EXPECT_EQ(clip_index(HUMAN_CLIPS[i].name), i);
        EXPECT_EQ(clip_duration(HUMAN_CLIPS[i].name), HUMAN_CLIPS[i].duration);
    }
    EXPECT_EQ(clip_duration("walk"), 2.1052632f);
    EXPECT_EQ(clip_duration("run"), 1.3333334f);
}

TEST(ClipTableTest, NearMissesAreNotFound) {
    for (const std::string_view name :
         {"Walk", "walk ", " walk", "wakl", "", "runs", "stretc", "stretchy", "JAW"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(clip_index(name).has_value());
        // An unknown name still gets a usable duration of 1.0 instead of an error.
        EXPECT_EQ(clip_duration(name), 1.0f);
    }
    // The comparison is over the given bytes, not up to a terminator.
    EXPECT_FALSE(clip_index(std::string_view("jaw\0", 4)).has_value());
    // The view ends after three bytes, so it equals "jaw" in row 13.
    EXPECT_EQ(clip_index(std::string_view("jawbone", 3)), 13u);
}

}  // namespace
}  // namespace core::base
