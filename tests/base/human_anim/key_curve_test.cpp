/*
 * Checks the sampler that turns a sorted list of time and value keys into a smooth curve. It holds
 * the end values outside the keys, hits the keys exactly and stays between neighbouring keys. The
 * tests use a curve with plateaus, a rising curve and small special cases.
 */
#include "base/human_anim/key_curve.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "util/panic.h"

namespace core::base {
namespace {

constexpr CurveKey kGlance[] = {{0, 0},          {1.4f, 0},      {1.6f, 0.32f}, {3.2f, 0.32f},
                                {3.45f, -0.12f}, {5.4f, -0.12f}, {5.6f, 0.08f}, {7, 0.08f},
                                {7.4f, 0},       {8, 0}};
constexpr CurveKey kRamp[] = {{0, 0}, {1, 0.5f}, {2, 2.0f}, {4, 2.5f}};

TEST(KeyCurveTest, PassesThroughKeysAndHoldsTheEnds) {
    // The arrays differ in size, so both are converted to spans to share one list.
    for (const auto& keys :
         {std::span<const CurveKey>(kGlance), std::span<const CurveKey>(kRamp)}) {
        for (const CurveKey& k : keys) {
            EXPECT_EQ(sample_keys(k.time, keys), k.value) << k.time;
        }
        EXPECT_EQ(sample_keys(-5.0f, keys), keys.front().value);
        EXPECT_EQ(sample_keys(100.0f, keys), keys.back().value);
    }
    const CurveKey single[] = {{2.0f, 0.7f}};
    for (const float x : {-1.0f, 2.0f, 9.0f}) {
        EXPECT_EQ(sample_keys(x, single), 0.7f);
    }
    // Between keys of equal value the curve stays flat.
    EXPECT_EQ(sample_keys(2.4f, kGlance), 0.32f);
}

TEST(KeyCurveTest, TwoKeysEaseLikeSmoothstep) {
    const CurveKey keys[] = {{1.0f, 2.0f}, {3.0f, 4.0f}};
    for (const float s : {0.1f, 0.25f, 0.5f, 0.9f}) {
        // With only two keys both end tangents are zero. At s = 0.25 the value is 2 + 2 * 0.0625 *
        // 2.5 = 2.3125.
        const float expected = 2.0f + 2.0f * s * s * (3.0f - 2.0f * s);
        EXPECT_NEAR(sample_keys(1.0f + 2.0f * s, keys), expected, 1e-5f) << s;
    }
}

TEST(KeyCurveTest, NeverOvershootsBetweenKeys) {
    for (const auto& keys :
         {std::span<const CurveKey>(kGlance), std::span<const CurveKey>(kRamp)}) {
        for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
            const float lo = std::min(keys[i].value, keys[i + 1].value);
            const float hi = std::max(keys[i].value, keys[i + 1].value);
            for (int step = 1; step < 50; ++step) {
                const float x = keys[i].time + (keys[i + 1].time - keys[i].time) * step / 50.0f;
                const float v = sample_keys(x, keys);
                EXPECT_GE(v, lo - 1e-6f) << x;
                EXPECT_LE(v, hi + 1e-6f) << x;
            }
        }
    }
    // A rising run of keys gives an inner tangent: the curve is not flat at key 1.
    EXPECT_GT(sample_keys(1.01f, kRamp) - sample_keys(0.99f, kRamp), 0.01f);
}

TEST(KeyCurveTest, EqualKeyTimesStayFinite) {
    const CurveKey step[] = {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 3}, {3, 3}};
    // 0.125 is exact in binary, so x lands precisely on the doubled times 1 and 2, where a
    // zero-length segment could divide by zero.
    for (float x = -0.5f; x <= 3.5f; x += 0.125f) {
        const float v = sample_keys(x, step);
        EXPECT_TRUE(std::isfinite(v)) << x;
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 3.0f);
    }
}

TEST(KeyCurveTest, EmptyCurveStopsTheThread) {
    // There is no end value to hold, so an empty curve is refused with a panic.
    EXPECT_THROW(sample_keys(0.5f, std::span<const CurveKey>()), util::Panic);
}

}  // namespace
}  // namespace core::base
