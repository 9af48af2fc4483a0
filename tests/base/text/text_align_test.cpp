/*
 * Checks that a set of alignment flags survives the trip to text and back, and which spellings the
 * parser takes. Named bits print by name, joined by bars, and leftover bits print together as one
 * hex term.
 */
#include "base/text/text_align.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace core::base {
namespace {

TEST(TextAlignTest, TextForm) {
    struct Case {
        std::uint32_t bits;
        const char* text;
    };
    for (const Case& c :
         {Case{1 | 8, "Left | Top"}, Case{64, "0x40"}, Case{0, "0x0"},
          Case{4 | 64 | 128, "Center | 0xc0"}, Case{31, "Left | Right | Center | Top | Bottom"}}) {
        EXPECT_EQ(TextAlign{c.bits}.to_string(), c.text);
    }
    // Every text form reads back as the same set.
    for (std::uint32_t bits = 0; bits < 96; ++bits) {
        const auto back = TextAlign::from_str(TextAlign{bits}.to_string());
        ASSERT_TRUE(back.ok()) << bits;
        EXPECT_EQ(back->bits, bits);
    }
}

TEST(TextAlignTest, Parsing) {
    struct Case {
        const char* text;
        std::uint32_t bits;
    };
    for (const Case& c :
         {Case{"", 0}, Case{"  ", 0}, Case{"Left|Top", 9}, Case{" Center | 0x40 ", 68},
          Case{"0x0", 0}, Case{"Bottom | Bottom", 16}, Case{"0xFF", 255}}) {
        const auto parsed = TextAlign::from_str(c.text);
        ASSERT_TRUE(parsed.ok()) << '"' << c.text << '"';
        EXPECT_EQ(parsed->bits, c.bits) << '"' << c.text << '"';
    }
    // Wholly blank text is the empty set, but a blank term beside a bar is an error. Names are
    // case-sensitive, numbers need 0x, and the last value exceeds 32 bits.
    for (const char* bad :
         {"Left |", "|", "left", "Middle", "0x", "0xZZ", "40", "Left || Top", "0x100000000"}) {
        EXPECT_FALSE(TextAlign::from_str(bad).ok()) << '"' << bad << '"';
    }
}

}  // namespace
}  // namespace core::base
