/*
 * On Windows, checks that wide arguments, the program path included, come back as UTF-8 in order;
 * elsewhere it holds no test.
 */
#include "command_arguments.h"

#include <gtest/gtest.h>

namespace drelvane {
namespace {

#ifdef _WIN32
TEST(CommandArguments, WideArgumentsBecomeUtf8) {
    const wchar_t* argv[] = {L"C:\\Program Files\\drelvane.exe", L"--output-dir",
                             L"C:\\Users\\Zo\u00eb\\\u30c7\u30fc\u30bf \U0001F600", L""};
    const auto args = command_arguments(4, argv);
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[0], "C:\\Program Files\\drelvane.exe");
    EXPECT_EQ(args[1], "--output-dir");
    // U+1F600, a surrogate pair in UTF-16, becomes the four bytes F0 9F 98 80.
    EXPECT_EQ(args[2],
              "C:\\Users\\Zo\xC3\xAB\\\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF \xF0\x9F\x98\x80");
    EXPECT_EQ(args[3], "");
}
#endif

}  // namespace
}  // namespace drelvane
