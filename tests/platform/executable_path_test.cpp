/*
 * Expects the running program's path to be absolute and name this test binary, whatever its
 * extension.
 */
#include "platform/executable_path.h"

#include <gtest/gtest.h>

namespace {

TEST(ExecutablePath, IsThisTestProgram) {
    auto path = core::platform::executable_path();
    ASSERT_TRUE(path.ok()) << path.error().description();
    EXPECT_TRUE(path->is_absolute());
    EXPECT_TRUE(std::filesystem::is_regular_file(*path));
    EXPECT_EQ(path->stem(), "korvel_unit_tests");
}

}  // namespace
