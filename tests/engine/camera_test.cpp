/*
 * Checks the orthographic and perspective cameras against values worked out by hand. World points
 * go through projection times view and the divide by w, and the result is compared with a position
 * that turned() rotates to match the camera's quarter-turn count. The remaining tests cover state:
 * which calls raise the dirty flag, how pitch is limited, and that a clone stays apart from its
 * source. The flag stays up until clear_dirty(), so a test starts from a lowered flag before the
 * call it checks.
 */
#include "engine/camera_orthographic.h"
#include "engine/camera_perspective.h"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/glm.hpp>

namespace core::engine {
namespace {

constexpr float kEps = 1e-5f;

// The divide by w matters for the perspective camera, where w grows with distance. A point level
// with the eye would give w = 0, so callers pass points in front of it.
glm::vec3 to_ndc(const Camera& cam, glm::vec3 world) {
    const glm::vec4 clip = cam.projection_matrix() * cam.view_matrix() * glm::vec4(world, 1.0f);
    return glm::vec3(clip) / clip.w;
}

void expect_near(glm::vec3 got, glm::vec3 want, float eps = kEps) {
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

// Clip-space x, y of an unrotated point after the display turns by quarter turns
// counter-clockwise: x' = x c - y s, y' = x s + y c.
glm::vec2 turned(glm::vec2 p, int quarter_turns) {
    // Zero turns falls to the default. One turn takes (-0.5, 0.5) to (-0.5, -0.5), two take it to
    // (0.5, -0.5), three to (0.5, 0.5).
    switch (quarter_turns) {
        case 1:
            return {-p.y, p.x};
        case 2:
            return {-p.x, -p.y};
        case 3:
            return {p.y, -p.x};
        default:
            return p;
    }
}

// Arguments run left, top, right, bottom, near, far, rotation, dirty. The flag starts false so
// that a test can see a later call raise it.
CameraOrthographic screen_camera(float rotation) {
    return CameraOrthographic(0, 0, 1920, 1080, 0, 1, rotation, false);
}

// The last point is off both axes and off the corners: 480 / 1920 * 2 - 1 = -0.5 and 810 / 1080 *
// 2 - 1 = 0.5.
TEST(CameraOrthographicTest, CornersMapToClipSquareForEveryRotation) {
    struct Case {
        glm::vec2 point;
        glm::vec2 unrotated;
    };
    const Case cases[] = {
        {{0, 0}, {-1, -1}},      // top-left is the top of the screen
        {{1920, 1080}, {1, 1}},  // bottom-right
        {{1920, 0}, {1, -1}},    // top-right
        {{960, 540}, {0, 0}},    // centre
        {{480, 810}, {-0.5f, 0.5f}},
    };
    for (int rotation = 0; rotation < 4; ++rotation) {
        const CameraOrthographic cam = screen_camera(static_cast<float>(rotation));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "rotation " << rotation << " point (" << c.point.x
                                            << ", " << c.point.y << ")");
            const glm::vec2 want = turned(c.unrotated, rotation);
            // World z = 0 lies on the near plane, which is 0 here, so the expected depth is 0 at
            // each rotation.
            expect_near(to_ndc(cam, glm::vec3(c.point, 0.0f)), glm::vec3(want, 0.0f));
        }
    }
}

// Spells out one rotation with literal numbers instead of turned(), so a mistake in that helper
// cannot hide a matching one in the camera. Clip y points down, which makes (-1, 1) the lower
// left.
TEST(CameraOrthographicTest, RotationOneMovesBottomRightToLowerLeft) {
    const CameraOrthographic cam = screen_camera(1);
    const glm::vec3 br = to_ndc(cam, {1920, 1080, 0});
    const glm::vec3 tl = to_ndc(cam, {0, 0, 0});
    EXPECT_NEAR(br.x, -1, kEps);
    EXPECT_NEAR(br.y, 1, kEps);
    EXPECT_NEAR(tl.x, 1, kEps);
    EXPECT_NEAR(tl.y, -1, kEps);
}

// The camera looks along -z, so visible points have negative z. Depth is linear: at z = -5.25 it
// is (5.25 - 0.5) / (10 - 0.5) = 0.5.
TEST(CameraOrthographicTest, DepthRunsFromNearToFar) {
    const CameraOrthographic cam(0, 0, 100, 100, 0.5f, 10.0f, 0, false);
    EXPECT_NEAR(to_ndc(cam, {50, 50, -0.5f}).z, 0.0f, kEps);
    EXPECT_NEAR(to_ndc(cam, {50, 50, -10.0f}).z, 1.0f, kEps);
    EXPECT_NEAR(to_ndc(cam, {50, 50, -5.25f}).z, 0.5f, kEps);
}

TEST(CameraOrthographicTest, ResizeAndRotationMarkDirty) {
    CameraOrthographic cam = screen_camera(0);
    // The arguments are x, y, width and height, not edges: right becomes 100 + 200 = 300 and
    // bottom 50 + 100 = 150.
    cam.resize(100, 50, 200, 100);
    EXPECT_EQ(cam.left, 100);
    EXPECT_EQ(cam.top, 50);
    EXPECT_EQ(cam.right, 300);
    EXPECT_EQ(cam.bottom, 150);
    EXPECT_TRUE(cam.is_dirty());
    // Without this the flag left by resize() would make the check after set_rotation() pass by
    // itself.
    cam.clear_dirty();
    EXPECT_FALSE(cam.is_dirty());
    cam.set_rotation(2);
    EXPECT_EQ(cam.rotation, 2);
    EXPECT_TRUE(cam.is_dirty());
}

TEST(CameraOrthographicTest, MovementOperationsAreInert) {
    CameraOrthographic cam = screen_camera(0);
    cam.translate({1, 2, 3});
    cam.rotate(10, 20);
    cam.set_yaw_pitch(30, 40);
    EXPECT_FALSE(cam.is_dirty());
    EXPECT_EQ(cam.position(), glm::vec3(0));
    EXPECT_EQ(cam.yaw_pitch(), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(cam.view_matrix(), glm::mat4(1.0f));
}

TEST(CameraOrthographicTest, CloneIsAnIndependentCopy) {
    CameraOrthographic cam(1, 2, 3, 4, 5, 6, 1, true);
    std::unique_ptr<Camera> copy = cam.clone_box();
    auto* ortho = dynamic_cast<CameraOrthographic*>(copy.get());
    ASSERT_NE(ortho, nullptr);
    EXPECT_EQ(copy->fmt(), cam.fmt());
    // Changing the source after the copy shows that they share no state. Near, far and rotation
    // keep their constructor values in the text below, since resize() replaces just the edges.
    cam.resize(0, 0, 10, 10);
    EXPECT_EQ(ortho->right, 3);
    EXPECT_EQ(cam.fmt(),
              "CameraOrthographic { left: 0, top: 0, right: 10, bottom: 10, near: 5, far: 6, "
              "rotation: 1, dirty: true }");
}

TEST(CameraPerspectiveTest, ViewLooksAlongYawAndPitch) {
    const glm::vec3 eye(1, 2, 3);
    // Yaw 0 looks along +x, right-hand side is +z, up is +y.
    CameraPerspective cam(eye, 0, 0, 90, 1, 0.1f);
    const glm::mat4 v = cam.view_matrix();
    expect_near(glm::vec3(v * glm::vec4(eye + glm::vec3(5, 0, 0), 1)), {0, 0, -5});
    // In view space forward is -z. The offset (5, 1, 2) is 5 ahead, 1 up and 2 to the right, hence
    // (2, 1, -5).
    expect_near(glm::vec3(v * glm::vec4(eye + glm::vec3(5, 1, 2), 1)), {2, 1, -5});

    // Yaw 90 looks along +z; pitch 45 tilts that up.
    cam.set_yaw_pitch(90, 0);
    expect_near(glm::vec3(cam.view_matrix() * glm::vec4(eye + glm::vec3(0, 0, 4), 1)), {0, 0, -4});
    cam.set_yaw_pitch(90, 45);
    // The point lies straight ahead at distance sqrt(3 * 3 + 3 * 3), so x and y vanish. The
    // tolerance is wider than kEps to leave room for rounding in the angles.
    expect_near(glm::vec3(cam.view_matrix() * glm::vec4(eye + glm::vec3(0, 3, 3), 1)),
                {0, 0, -3 * std::sqrt(2.0f)}, 1e-4f);
}

TEST(CameraPerspectiveTest, ProjectionMapsKnownPointsForEveryRotation) {
    // fovy 90 and aspect 2: f = 1, x is halved.
    for (int rotation = 0; rotation < 4; ++rotation) {
        SCOPED_TRACE(testing::Message() << "rotation " << rotation);
        // With the eye at the origin and this yaw, world and view space coincide, so the points
        // below can be read as view-space points.
        CameraPerspective cam({0, 0, 0}, -90, 0, 90, 2, 0.5f);  // looks along -z
        cam.set_rotation(static_cast<float>(rotation));
        // View-space point (2, 1, -4): unrotated ndc x = 2 / 4 / 2, y = -(1 / 4) (y down).
        const glm::vec2 want = turned({0.25f, -0.25f}, rotation);
        const glm::vec3 got = to_ndc(cam, {2, 1, -4});
        EXPECT_NEAR(got.x, want.x, kEps);
        EXPECT_NEAR(got.y, want.y, kEps);
        EXPECT_NEAR(to_ndc(cam, {0, 0, -0.5f}).z, 0.0f, kEps);  // near plane at depth 0
        EXPECT_GT(to_ndc(cam, {0, 0, -1e6f}).z, 0.999f);        // infinity towards 1
    }
}

// The diagonal entry is 1 / tan(fov / 2), so an entry of 1 means 90 degrees. abs() drops the sign
// of the y flip. This holds for an unturned camera; a quarter turn would move the scales off the
// diagonal.
float vertical_fov_degrees(const glm::mat4& p) {
    return 2.0f * std::atan(1.0f / std::abs(p[1][1])) / kDegreesToRadians;
}

float horizontal_fov_degrees(const glm::mat4& p) {
    return 2.0f * std::atan(1.0f / std::abs(p[0][0])) / kDegreesToRadians;
}

TEST(CameraPerspectiveTest, PortraitKeepsHorizontalFieldOfView) {
    const CameraPerspective portrait({0, 0, 0}, 0, 0, 60, 0.5f, 0.1f);
    const glm::mat4 p = portrait.projection_matrix();
    // Below aspect 1 the given 60 degrees apply to the width, and the height follows: 2 *
    // atan(tan(30) / 0.5) = 98.21 degrees. From the landscape camera below, the same 60 come back
    // as the vertical angle.
    EXPECT_NEAR(vertical_fov_degrees(p), 98.21f, 0.01f);
    EXPECT_NEAR(horizontal_fov_degrees(p), 60.0f, 1e-3f);

    const CameraPerspective landscape({0, 0, 0}, 0, 0, 60, 2.0f, 0.1f);
    EXPECT_NEAR(vertical_fov_degrees(landscape.projection_matrix()), 60.0f, 1e-3f);
}

// Pitch stops at 89 degrees either way, short of looking straight along the up axis. The limit
// holds for rotate(), set_yaw_pitch() and the constructor: 80 + 20 gives 89, then 89 - 200 gives
// -89. Yaw passes through unchanged.
TEST(CameraPerspectiveTest, PitchIsClamped) {
    CameraPerspective cam({0, 0, 0}, 0, 80, 60, 1, 0.1f);
    cam.rotate(5, 20);
    EXPECT_EQ(cam.yaw_pitch(), std::make_pair(5.0f, 89.0f));
    cam.rotate(0, -200);
    EXPECT_EQ(cam.yaw_pitch().second, -89.0f);
    cam.set_yaw_pitch(10, 120);
    EXPECT_EQ(cam.yaw_pitch(), std::make_pair(10.0f, 89.0f));
    EXPECT_EQ(CameraPerspective({0, 0, 0}, 0, -95, 60, 1, 0.1f).yaw_pitch().second, -89.0f);
}

TEST(CameraPerspectiveTest, MovesMarkDirtyAndCloneCopies) {
    CameraPerspective cam({0, 0, 0}, 0, 0, 60, 1, 0.1f);
    cam.clear_dirty();
    cam.translate({1, 2, 3});
    EXPECT_TRUE(cam.is_dirty());
    EXPECT_EQ(cam.position(), glm::vec3(1, 2, 3));
    cam.clear_dirty();
    cam.resize(10, 20, 300, 150);
    EXPECT_TRUE(cam.is_dirty());
    EXPECT_EQ(cam.aspect(), 2.0f);

    std::unique_ptr<Camera> copy = cam.clone_box();
    ASSERT_NE(dynamic_cast<CameraPerspective*>(copy.get()), nullptr);
    cam.translate({1, 0, 0});
    EXPECT_EQ(copy->position(), glm::vec3(1, 2, 3));
    EXPECT_EQ(copy->view_matrix(), CameraPerspective({1, 2, 3}, 0, 0, 60, 2, 0.1f).view_matrix());
}

TEST(CameraPerspectiveTest, EmptyResizeKeepsFiniteMatrices) {
    CameraPerspective cam({0, 0, 0}, 0, 0, 60, 1.5f, 0.1f);
    cam.clear_dirty();
    // Dividing 800 by a height of 0 would put an infinity into the projection, so the old aspect
    // of 1.5 stays. The resize still counts as a change and raises the flag.
    cam.resize(0, 0, 800, 0);
    EXPECT_TRUE(cam.is_dirty());
    EXPECT_EQ(cam.aspect(), 1.5f);
    const glm::mat4 p = cam.projection_matrix();
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            EXPECT_TRUE(std::isfinite(p[c][r]));
        }
    }
}

}  // namespace
}  // namespace core::engine
