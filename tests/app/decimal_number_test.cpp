/*
 * Pins down which strings the decimal parser takes as a float and which it refuses with an empty
 * optional. The whole string must fit the grammar, so one space, a second point or a trailing
 * letter is enough to refuse it. Numbers out of range are still accepted and become infinity or
 * zero.
 */
#include "decimal_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace drelvane {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(DecimalNumber, AcceptsTheDecimalGrammarAndTheWords) {
    const struct {
        const char* text;
        float expected;
    } cases[] = {
        {"1", 1.0f},      {"-0.5", -0.5f}, {"+1.25", 1.25f},     {".5", 0.5f},
        {"2.", 2.0f},     {"1e-3", 1e-3f}, {"1E3", 1000.0f},     {"2.5e+1", 25.0f},
        {"007", 7.0f},    {"inf", kInf},   {"-Infinity", -kInf}, {"1e40", kInf},
        {"-1e40", -kInf}, {"1e-50", 0.0f}, {"0.0000e999", 0.0f},
    };
    for (const auto& c : cases) {
        const auto value = parse_decimal_f32(c.text);
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_EQ(*value, c.expected) << c.text;
    }
    // NaN compares unequal even to itself, so these words cannot sit in the table above, which
    // uses EXPECT_EQ.
    for (const char* text : {"nan", "NaN", "-nan", "+NAN"}) {
        const auto value = parse_decimal_f32(text);
        ASSERT_TRUE(value.has_value()) << text;
        EXPECT_TRUE(std::isnan(*value)) << text;
    }
}

TEST(DecimalNumber, RefusesEverythingElse) {
    for (const char* text : {"", "+", ".", "e5", "1e", "1e+", "1.5.2", " 1", "1 ", "0x10", "1_000",
                             "--1", "+-1", "in", "nanx", "infinit", "1,5", "１"}) {
        EXPECT_EQ(parse_decimal_f32(text), std::nullopt) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace drelvane
