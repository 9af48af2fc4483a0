/*
 * Checks that UTF-8 text survives conversion to a filesystem path and back and that, off Windows,
 * path bytes which are not valid UTF-8 come out as replacement characters.
 */
#include "platform/path_text.h"

#include <gtest/gtest.h>

namespace {

using namespace core::platform;

TEST(PathText, Utf8RoundTrip) {
    for (const char* text :
         {"", "plain/log.txt", "D\xC3\xA4ta/\xE2\x98\x83/\xF0\x9D\x84\x9E.txt"}) {
        EXPECT_EQ(path_to_utf8(path_from_utf8(text)), text);
    }
}

#if !defined(_WIN32)
TEST(PathText, UndecodableBytesBecomeReplacementCharacters) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const std::string r = "\xEF\xBF\xBD";
    // Each rejected byte yields its own U+FFFD, so F4 90 80 80 gives four; valid neighbours such
    // as a and b stay.
    const Case cases[] = {
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xC0\xAF", r + r},                  // overlong '/'
        {"\xED\xA0\x80", r + r + r},          // a surrogate
        {"\xE2\x98", r + r},                  // cut short
        {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path_to_utf8(std::filesystem::path(c.bytes)), c.text);
    }
}
#endif

}  // namespace
