/*
 * Checks the matrix that a Transform builds from its translation, rotation and scale by reading
 * single elements or by sending unit vectors through it. Results that involve a quarter turn are
 * compared with a tolerance, since sine and cosine of a rounded half pi are not exact. Matrix
 * elements are read column first, as glm stores them.
 */
#include "engine/transform.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <numbers>

namespace core::engine {
namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;

void expect_near(glm::vec3 got, glm::vec3 want) {
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

TEST(TransformTest, StartsAsDirtyIdentity) {
    const Transform t;
    EXPECT_TRUE(t.dirty);
    EXPECT_EQ(t.to_matrix(), glm::mat4(1.0f));
}

TEST(TransformTest, TranslationAndScaleFillDiagonalAndLastColumn) {
    Transform t;
    t.translation = {1, 2, 3};
    t.scale = {2, 2, 2};
    const glm::mat4 m = t.to_matrix();
    EXPECT_EQ(m[0][0], 2);
    EXPECT_EQ(m[1][1], 2);
    EXPECT_EQ(m[2][2], 2);
    EXPECT_EQ(m[3], glm::vec4(1, 2, 3, 1));
    EXPECT_EQ(m[0][1], 0);
    EXPECT_EQ(m[1][0], 0);
}

TEST(TransformTest, ScaleAppliesBeforeRotationAndTranslation) {
    Transform t;
    t.rotate({0, 0, 1}, kHalfPi);  // x turns into y
    t.translation = {10, 0, 0};
    t.scale = {2, 3, 1};
    const glm::mat4 m = t.to_matrix();
    // Scale gives (2, 0, 0), the turn (0, 2, 0), the translation (10, 2, 0).
    expect_near(glm::vec3(m * glm::vec4(1, 0, 0, 1)), {10, 2, 0});
    // (0, 3, 0) turns to (-3, 0, 0) and lands on x = 7.
    expect_near(glm::vec3(m * glm::vec4(0, 1, 0, 1)), {7, 0, 0});
}

TEST(TransformTest, RotateTurnsAboutTheLocalAxis) {
    Transform t;
    t.dirty = false;
    t.rotate({0, 0, 1}, kHalfPi);
    EXPECT_TRUE(t.dirty);
    // The second turn is about the already turned x axis, which now points along world y.
    t.rotate({1, 0, 0}, kHalfPi);
    const glm::mat4 m = t.to_matrix();
    expect_near(glm::vec3(m * glm::vec4(1, 0, 0, 0)), {0, 1, 0});
    expect_near(glm::vec3(m * glm::vec4(0, 1, 0, 0)), {0, 0, 1});
    // The x turn takes z to -y, then the z turn takes -y to x.
    expect_near(glm::vec3(m * glm::vec4(0, 0, 1, 0)), {1, 0, 0});
    EXPECT_NEAR(glm::length(t.rotation), 1.0f, 1e-6f);
}

}  // namespace
}  // namespace core::engine
