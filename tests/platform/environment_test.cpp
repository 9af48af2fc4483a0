#include "platform/environment.h"

#include "platform/path_text.h"

#include <gtest/gtest.h>

namespace {

using namespace core::platform;

TEST(Environment, SetReadAndUnset) {
    const char* name = "KORVEL_TEST_ENVIRONMENT";
    unset_env_var(name);
    EXPECT_FALSE(env_var(name).has_value());
    EXPECT_FALSE(env_path(name).has_value());

    // Non-ASCII text survives the trip through the wide Windows calls.
    const std::string value = "C:/D\xC3\xA4ta/\xE2\x98\x83";
    set_env_var(name, value);
    EXPECT_EQ(env_var(name), value);
    EXPECT_EQ(env_path(name), path_from_utf8(value));

    // An empty value is still a set variable.
    set_env_var(name, "");
    EXPECT_EQ(env_var(name), "");

    unset_env_var(name);
    EXPECT_FALSE(env_var(name).has_value());
}

}  // namespace
