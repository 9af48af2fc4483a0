/*
 * Checks the text form of a path list, with quotes and backslashes escaped.
 */
#include "vulkan/hot_reload_text.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace core::vulkan {
namespace {

TEST(HotReloadText, PathListQuotesAndEscapes) {
    EXPECT_EQ(quoted_path_list({}), "[]");
    EXPECT_EQ(quoted_path_list({"a/x.vert", "b/say \"hi\".glsl"}),
              "[\"a/x.vert\", \"b/say \\\"hi\\\".glsl\"]");
    // Where the separator is a backslash, it is itself escaped and so appears doubled.
    EXPECT_EQ(quoted_path_list({std::filesystem::path("d") / "x"}),
              std::filesystem::path::preferred_separator == '\\' ? "[\"d\\\\x\"]" : "[\"d/x\"]");
}

}  // namespace
}  // namespace core::vulkan
