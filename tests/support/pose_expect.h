/*
 * Compares two poses, or two single rotations, within a tolerance through non-fatal gtest
 * expectations, so one call reports each compared value that differs and the test goes on.
 */
#pragma once

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "base/human_anim/human_pose.h"

namespace korvel_test {

// Same rotation: q and −q are equal.
inline void expect_same_rotation(const glm::quat& a, const glm::quat& b, float eps = 1e-5f) {
    // For unit quaternions |dot| is the cosine of half the angle between the rotations, so eps
    // bounds that cosine and not the angle: 1e-5 still accepts about 0.009 rad, half a degree.
    EXPECT_NEAR(std::abs(glm::dot(a, b)), 1.0f, eps)
        << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs (" << b.x << ", " << b.y
        << ", " << b.z << ", " << b.w << ")";
}

// An eps of 0 demands equal values outside the rotations, which keep a floor of 1e-6.
inline void expect_poses_near(const core::base::HumanPose& a, const core::base::HumanPose& b,
                              float eps = 1e-5f) {
    for (std::size_t i = 0; i < core::base::joint::count; ++i) {
        SCOPED_TRACE(i);
        // |dot| of equal unit quaternions can round just below 1.
        expect_same_rotation(a.rotations[i], b.rotations[i], std::max(eps, 1e-6f));
    }
    for (std::size_t i = 0; i < a.toes.size(); ++i)
        EXPECT_NEAR(a.toes[i], b.toes[i], eps);
    for (std::size_t i = 0; i < a.fingers.size(); ++i)
        EXPECT_NEAR(a.fingers[i], b.fingers[i], eps);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(a.finger_spread[i], b.finger_spread[i], eps);
        EXPECT_NEAR(a.smile[i], b.smile[i], eps);
        EXPECT_NEAR(a.brow_raise[i], b.brow_raise[i], eps);
        // Must match exactly, however large eps is.
        EXPECT_EQ(a.reserved[i], b.reserved[i]);
    }
    EXPECT_NEAR(a.jaw_open, b.jaw_open, eps);
    EXPECT_NEAR(a.weight_shift, b.weight_shift, eps);
    EXPECT_NEAR(a.vertical_offset, b.vertical_offset, eps);
    EXPECT_NEAR(a.pucker, b.pucker, eps);
    EXPECT_NEAR(a.brow_furrow, b.brow_furrow, eps);
    EXPECT_NEAR(a.brow_sad, b.brow_sad, eps);
}

}  // namespace korvel_test
