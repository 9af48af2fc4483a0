/*
 * Checks the conversions between UTF-8, code points and UTF-16, above all on ill-formed input. Bad
 * input is not an error: it turns into U+FFFD and the text around it survives. The first test
 * holds the lossy copy, the validity check and the decoder to one table, so that the three agree
 * on what is ill-formed.
 */
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace core::util {
namespace {

TEST(Utf8, IllFormedSequencesBecomeReplacementCharacters) {
    // U+FFFD, the replacement character, in UTF-8.
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        const char* label;
        std::string bytes;
        std::string text;
    };
    // In these cases each rejected byte gets its own replacement: the cut-off E2 82 gives two, the
    // surrogate ED A0 80 three. The literal after \x80 is split because a hex escape would take
    // the b as another digit.
    const Case cases[] = {
        {"ascii", "error: 'x' : undeclared", "error: 'x' : undeclared"},
        {"well formed", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"stray continuation",
         "a\x80"
         "b",
         "a" + r + "b"},
        {"truncated at the end", "a\xE2\x82", "a" + r + r},
        {"overlong", "\xC0\xAF", r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"replacement itself stays", r, r},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_lossy(c.bytes), c.text) << c.label;
        // Input counts as valid exactly when the lossy copy leaves it unchanged, which includes a
        // U+FFFD that was there from the start.
        EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text) << c.label;
        // Decoding replaces exactly what the lossy copy replaces.
        EXPECT_EQ(utf8_code_points(c.bytes), utf8_code_points(c.text)) << c.label;
    }
}

TEST(Utf8, CodePoints) {
    EXPECT_EQ(utf8_code_points("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"),
              (std::u32string{U'A', 0xE9, 0x20AC, 0x1F600}));
    EXPECT_EQ(utf8_code_points("a\x80"
                               "b"),
              (std::u32string{U'a', 0xFFFD, U'b'}));
    EXPECT_EQ(utf8_code_points(""), std::u32string{});
}

TEST(Utf8, Utf16BothWays) {
    // A pair for what lies above U+FFFF, one unit below it.
    EXPECT_EQ(utf8_to_utf16("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"),
              (std::u16string{u'A', 0xE9, 0x20AC, 0xD83D, 0xDE00}));
    EXPECT_EQ(utf8_to_utf16("a\x80"), (std::u16string{u'a', 0xFFFD}));
    // U+10FFFF less 0x10000 is 0xFFFFF; its upper and lower ten bits are both 0x3FF, giving 0xD800
    // + 0x3FF and 0xDC00 + 0x3FF.
    EXPECT_EQ(utf8_to_utf16("\xF4\x8F\xBF\xBF"), (std::u16string{0xDBFF, 0xDFFF}));

    struct Case {
        const char* label;
        std::u16string units;
        std::string text;
    };
    const std::string r = "\xEF\xBF\xBD";
    // A surrogate without its partner becomes one replacement and must not swallow the unit after
    // it, so the x stays. 0x7FF is the last two-byte code point and 0x800 the first of three
    // bytes.
    const Case cases[] = {
        {"pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {"last code point", {0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
        {"two and three bytes", {0x7FF, 0x800, 0xFFFF}, "\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {"high alone at the end", {u'a', 0xD83D}, "a" + r},
        {"low alone", {0xDE00, u'b'}, r + "b"},
        {"pair reversed", {0xDE00, 0xD83D}, r + r},
        {"high before a letter", {0xD83D, u'x'}, r + "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf16_to_utf8(c.units), c.text) << c.label;
    }
}

}  // namespace
}  // namespace core::util
