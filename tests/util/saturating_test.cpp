/*
 * Checks saturating_cast from floating point to integers of 8, 32 and 64 bits. Fractions are cut
 * towards zero, values beyond the target's range stop at its nearest limit, and NaN becomes 0. A
 * table covers int32_t, and single checks cover the unsigned, narrow and 64-bit targets, where
 * float sources matter too.
 */
#include "util/saturating.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using core::util::saturating_cast;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SaturatingCast, SignedTable) {
    struct Case {
        double in;
        std::int32_t out;
    };
    // The lowest value is spelled -2147483647 - 1 because 2147483648 does not fit a 32-bit int, so
    // its negation would have a wider type. 2147483646.9 must give 2147483646: in range, the
    // fraction is dropped, not rounded.
    const Case cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {2.9, 2},
        {-2.9, -2},
        {-0.9, 0},
        {2147483646.9, 2147483646},
        {2147483647.0, 2147483647},
        {2147483648.0, 2147483647},
        {1e300, 2147483647},
        {-2147483648.0, -2147483647 - 1},
        {-2147483648.9, -2147483647 - 1},
        {-1e300, -2147483647 - 1},
        {kInf, 2147483647},
        {-kInf, -2147483647 - 1},
        {kNaN, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(saturating_cast<std::int32_t>(c.in), c.out);
    }
}

TEST(SaturatingCast, UnsignedAndNarrowTypes) {
    // -0.9 truncates to 0, while -5.0 is below the range and is clamped to the same 0.
    EXPECT_EQ(saturating_cast<std::uint32_t>(-0.9), 0u);
    EXPECT_EQ(saturating_cast<std::uint32_t>(-5.0), 0u);
    EXPECT_EQ(saturating_cast<std::uint32_t>(-kInf), 0u);
    EXPECT_EQ(saturating_cast<std::uint32_t>(kNaN), 0u);
    EXPECT_EQ(saturating_cast<std::uint32_t>(4294967295.5), 4294967295u);
    EXPECT_EQ(saturating_cast<std::uint32_t>(5e9), 4294967295u);
    EXPECT_EQ(saturating_cast<std::uint8_t>(255.9f), 255);
    EXPECT_EQ(saturating_cast<std::uint8_t>(256.0f), 255);
    EXPECT_EQ(saturating_cast<std::int8_t>(-128.5f), -128);
    EXPECT_EQ(saturating_cast<std::int8_t>(127.99f), 127);
}

TEST(SaturatingCast, SixtyFourBitLimitsFromFloat) {
    // 2^63 and 2^64 are where float and double round the type's maximum to; they must
    // saturate instead of overflowing.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(saturating_cast<std::int64_t>(9223372036854775807.0), kMax);
    EXPECT_EQ(saturating_cast<std::int64_t>(9223372036854775807.0f), kMax);
    EXPECT_EQ(saturating_cast<std::int64_t>(-9223372036854775808.0), kMin);
    // The largest float below 2^63 is 2^63 - 2^39, so this input must convert exactly and not
    // saturate.
    EXPECT_EQ(saturating_cast<std::int64_t>(9.2233715e18f), 9223371487098961920LL);
    EXPECT_EQ(saturating_cast<std::uint64_t>(18446744073709551615.0), 18446744073709551615ULL);
    EXPECT_EQ(saturating_cast<std::uint64_t>(kInf), 18446744073709551615ULL);
    EXPECT_EQ(saturating_cast<std::int64_t>(std::numeric_limits<float>::quiet_NaN()), 0);
    // Compiles only while the cast can be evaluated at compile time.
    static_assert(saturating_cast<int>(-1.5) == -1);
}

}  // namespace
