/*
 * Checks the scalar fields that shift or weight body points by position. soft_ramp is a ramp with
 * a rounded start. The leg, shin and torso fields move low points by the full amount and fade to
 * zero higher up, and the plane weight fades over a short depth below a slanted plane.
 */
#include "base/human_anim/height_shift.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "base/human_anim/upper_plane_weight.h"

namespace core::base {
namespace {

TEST(HeightShiftTest, SoftRampBendsIntoSlopeOne) {
    using human_anim::soft_ramp;
    EXPECT_EQ(soft_ramp(-1.0f, 0.0f, 0.1f), 0.0f);
    EXPECT_EQ(soft_ramp(0.0f, 0.0f, 0.1f), 0.0f);
    // The slope rises from 0 to 1 across the bend, so the ramp gains half the bend width, 0.05.
    // Past it the value is x - 0.05, which gives 0.55 at 0.6.
    EXPECT_NEAR(soft_ramp(0.1f, 0.0f, 0.1f), 0.05f, 1e-7f);
    EXPECT_NEAR(soft_ramp(0.6f, 0.0f, 0.1f), 0.55f, 1e-6f);
    // Its slope is smoothstep: half way up the bend at the bend's middle.
    const float slope = (soft_ramp(0.0501f, 0.0f, 0.1f) - soft_ramp(0.0499f, 0.0f, 0.1f)) / 0.0002f;
    EXPECT_NEAR(slope, 0.5f, 1e-2f);
    // NaN must come through; a clamp in the wrong argument order could turn it into an ordinary
    // number.
    EXPECT_TRUE(std::isnan(soft_ramp(std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.1f)));
}

TEST(HeightShiftTest, PointsBelowMoveFullyAndPointsAboveStay) {
    using Field = float (*)(bool, float, float);
    struct Case {
        const char* name;
        Field field;
        bool variant;
        float full;  // the field's A
    };
    const auto k0 = human_anim::reference_leg_heights(false);
    const auto k1 = human_anim::reference_leg_heights(true);
    const Case cases[] = {
        {"leg 0", leg_height_shift, false, 0.560228f},
        {"leg 1", leg_height_shift, true, 0.539604f},
        {"shin 0", shin_height_shift, false, k0.knee - k0.ankle - 0.08f},
        {"shin 1", shin_height_shift, true, k1.knee - k1.ankle - 0.08f},
        {"torso 0", torso_height_shift, false, 0.262f},
        {"torso 1", torso_height_shift, true, 0.272f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Low points move by full * (1 - scale). For leg 0 at scale 0.8 that is 0.560228 * 0.2,
        // about 0.112.
        EXPECT_NEAR(c.field(c.variant, -1.5f, 0.8f), c.full * 0.2f, 1e-6f);
        EXPECT_NEAR(c.field(c.variant, 1.2f, 0.8f), 0.0f, 1e-5f);
        // Scale 1 must give exactly zero, so an unscaled body is not disturbed by rounding.
        EXPECT_EQ(c.field(c.variant, -1.5f, 1.0f), 0.0f);
        // The shift never grows with height.
        float previous = c.field(c.variant, -1.5f, 0.5f);
        for (float y = -1.5f; y <= 1.2f; y += 0.01f) {
            const float v = c.field(c.variant, y, 0.5f);
            EXPECT_LE(v, previous + 1e-6f) << y;
            previous = v;
        }
        EXPECT_TRUE(std::isnan(c.field(c.variant, std::numeric_limits<float>::quiet_NaN(), 0.5f)));
    }
}

TEST(UpperPlaneWeightTest, FullOnThePlaneAndFadesBelowIt) {
    struct Plane {
        bool variant;
        float a1, a2, n1, n2;
    };
    for (const Plane& pl : {Plane{false, 0.587f, 0.0561f, 0.9761f, 0.2173f},
                            Plane{true, 0.5783f, 0.0576f, 0.9539f, 0.3002f}}) {
        SCOPED_TRACE(pl.variant);
        EXPECT_EQ(upper_plane_weight(pl.variant, 0.0f, pl.a1, pl.a2), 1.0f);
        EXPECT_EQ(upper_plane_weight(pl.variant, 0.3f, pl.a1 + 0.2f, pl.a2), 1.0f);
        // Along the normal: half at half the fade depth, nothing at its end.
        const float half = -0.0175f;
        EXPECT_NEAR(
            upper_plane_weight(pl.variant, 0.0f, pl.a1 + half * pl.n1, pl.a2 + half * pl.n2), 0.5f,
            1e-4f);
        // This step lies about 0.039 below the plane along its normal, beyond the fade.
        EXPECT_EQ(upper_plane_weight(pl.variant, -0.2f, pl.a1 - 0.04f, pl.a2), 0.0f);
        // The first coordinate has no influence, as the plane runs parallel to that axis.
        EXPECT_EQ(upper_plane_weight(pl.variant, 5.0f, pl.a1, pl.a2),
                  upper_plane_weight(pl.variant, -5.0f, pl.a1, pl.a2));
    }
}

}  // namespace
}  // namespace core::base
