/*
 * Checks compute_shadow_light_matrix, which turns a light, a focus point and an up vector into one
 * world-to-clip matrix. Known points are sent through it and compared with hand-worked clip
 * coordinates, and whole matrices are compared with a glm look-at and orthographic product. The
 * expectations share one geometry: the eye sits half an extent up the light from the focus, the
 * box reaches a full extent to each side, and depth runs from 0 at the near plane to 1 at the far
 * plane. Unusable directions or up vectors must give the matrix of a stated replacement light.
 */
#include "vulkan/shadow_matrix.h"

#include <gtest/gtest.h>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include <cmath>
#include <limits>

namespace core::vulkan {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The direction is stored as given, not normalised, so a case can hand a long, zero or NaN vector
// to the code under test. No test varies map_size.
ShadowLight light(glm::vec3 direction, float extent, float near_plane, float far_plane) {
    ShadowLight l;
    l.map_size = 1024;
    l.direction = direction;
    l.extent = extent;
    l.near_plane = near_plane;
    l.far_plane = far_plane;
    return l;
}

bool all_finite(const glm::mat4& m) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            if (!std::isfinite(m[c][r])) {
                return false;
            }
        }
    }
    return true;
}

void expect_matrix_near(const glm::mat4& got, const glm::mat4& want) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(got[c][r], want[c][r], 1e-5f) << "column " << c << " row " << r;
        }
    }
}

TEST(ShadowMatrixTest, MapsTheLightBoxToClipSpace) {
    struct Case {
        const char* what;
        ShadowLight light;
        glm::vec3 focus, up, world;
        glm::vec4 clip;
    };
    // Light along -z from (1, 2, 8): view x = world x - 1, y = world y - 2, depth 8 - z.
    const ShadowLight along_z = light({0.0f, 0.0f, -2.0f}, 10.0f, 1.0f, 21.0f);
    // Light straight down onto the origin with +z as up: view x = -world x, y = world z.
    const ShadowLight down = light({0.0f, -1.0f, 0.0f}, 10.0f, 0.0f, 10.0f);
    const glm::vec3 y_up{0.0f, 1.0f, 0.0f};
    const glm::vec3 z_up{0.0f, 0.0f, 1.0f};
    const glm::vec3 at{1.0f, 2.0f, 3.0f};
    // With extent 10 the eye of along_z is 5 units from the focus, at z = 8, so the focus has
    // depth 5 and clip z (5 - 1) / (21 - 1) = 0.2. The right edge is 10 units off the axis, giving
    // 10 / 10 = 1. The direction has length 2, so without normalisation the eye would land at z =
    // 13.
    const Case cases[] = {
        {"focus", along_z, at, y_up, at, {0.0f, 0.0f, 0.2f, 1.0f}},
        {"right edge", along_z, at, y_up, {11.0f, 2.0f, 3.0f}, {1.0f, 0.0f, 0.2f, 1.0f}},
        {"near plane", along_z, at, y_up, {1.0f, 7.0f, 7.0f}, {0.0f, 0.5f, 0.0f, 1.0f}},
        {"far plane", along_z, at, y_up, {1.0f, 2.0f, -13.0f}, {0.0f, 0.0f, 1.0f, 1.0f}},
        {"corner", along_z, at, y_up, {-9.0f, -8.0f, -3.0f}, {-1.0f, -1.0f, 0.5f, 1.0f}},
        {"vertical, focus", down, {}, z_up, {}, {0.0f, 0.0f, 0.5f, 1.0f}},
        {"vertical, +x", down, {}, z_up, {5.0f, 0.0f, 0.0f}, {-0.5f, 0.0f, 0.5f, 1.0f}},
        {"vertical, +z", down, {}, z_up, {0.0f, -5.0f, 5.0f}, {0.0f, 0.5f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        const glm::mat4 m = compute_shadow_light_matrix(c.light, c.focus, c.up);
        const glm::vec4 got = m * glm::vec4(c.world, 1.0f);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(got[i], c.clip[i], 1e-5f) << c.what << " component " << i;
        }
    }
}

TEST(ShadowMatrixTest, NearlyVerticalLightCentresTheFocus) {
    // Extent 20: the eye sits 10 units up the light from the focus.
    const ShadowLight l = light({0.0f, -1.0f, 0.001f}, 20.0f, 0.5f, 40.0f);
    const glm::mat4 m = compute_shadow_light_matrix(l, {}, {0.0f, 0.0f, 1.0f});
    const glm::vec4 focus = m * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_NEAR(focus.x, 0.0f, 1e-6f);
    EXPECT_NEAR(focus.y, 0.0f, 1e-6f);
    // The focus has depth 10, so z is (10 - 0.5) / (40 - 0.5), about 0.2405; the expression has
    // both signs turned.
    EXPECT_NEAR(focus.z, (0.5f - 10.0f) / (0.5f - 40.0f), 1e-6f);

    const glm::vec3 eye = -glm::normalize(l.direction) * 10.0f;
    EXPECT_NEAR(eye.y, 10.0f, 1e-4f);
    // The eye itself has depth 0, nearer than the near plane at 0.5, so its z is slightly
    // negative, about -0.0127.
    EXPECT_NEAR((m * glm::vec4(eye, 1.0f)).z, 0.5f / (0.5f - 40.0f), 1e-6f);
}

TEST(ShadowMatrixTest, AgreesWithAnIndependentLookAtAndOrtho) {
    struct Case {
        glm::vec3 direction, focus, up;
        float extent, near_plane, far_plane;
    };
    // None of these directions has unit length, and the last up vector is neither unit length nor
    // at a right angle to its light, so the matrix agrees only if the basis is normalised and
    // squared up as glm does it.
    const Case cases[] = {
        {{0.3f, -0.8f, 0.5f}, {4.0f, -1.0f, 2.5f}, {0.0f, 1.0f, 0.0f}, 15.0f, 0.1f, 50.0f},
        {{-1.0f, -1.0f, -1.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 8.0f, 2.0f, 30.0f},
        {{0.0f, -0.2f, 1.0f}, {-3.0f, 2.0f, 7.0f}, {0.0f, 2.0f, 0.5f}, 40.0f, 0.0f, 100.0f},
    };
    for (const Case& c : cases) {
        const ShadowLight l = light(c.direction, c.extent, c.near_plane, c.far_plane);
        const glm::vec3 eye = c.focus - glm::normalize(c.direction) * (c.extent / 2.0f);
        const glm::mat4 want =
            glm::orthoRH_ZO(-c.extent, c.extent, -c.extent, c.extent, c.near_plane, c.far_plane) *
            glm::lookAtRH(eye, c.focus, c.up);
        SCOPED_TRACE(testing::Message() << "direction " << c.direction.x << ", " << c.direction.y
                                        << ", " << c.direction.z);
        expect_matrix_near(compute_shadow_light_matrix(l, c.focus, c.up), want);
    }
}

TEST(ShadowMatrixTest, DegenerateLightsFallBackInsteadOfNan) {
    const glm::vec3 focus{2.0f, 0.0f, -1.0f};
    const glm::vec3 y_up{0.0f, 1.0f, 0.0f};
    const glm::vec3 z_up{0.0f, 0.0f, 1.0f};
    const glm::vec3 down{0.0f, -1.0f, 0.0f};
    const glm::vec3 x_dir{1.0f, 0.0f, 0.0f};
    struct Case {
        const char* what;
        glm::vec3 direction, up;
        // The same light with a sound up vector (and direction) it must equal.
        glm::vec3 want_direction, want_up;
    };
    // The replacement up vector is +z for vertical lights and +y for horizontal ones. A direction
    // that is zero or not finite becomes straight down; y_up then lies along it and is replaced by
    // +z in turn.
    const Case cases[] = {
        {"light along up", down, y_up, down, z_up},
        {"light against up", {0.0f, 3.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, z_up},
        {"nearly along up", {0.0f, -1.0f, 1e-5f}, y_up, {0.0f, -1.0f, 1e-5f}, z_up},
        {"zero up", down, {}, down, z_up},
        {"horizontal light along up", x_dir, {2.0f, 0.0f, 0.0f}, x_dir, y_up},
        {"NaN up", x_dir, {kNan, 0.0f, 0.0f}, x_dir, y_up},
        {"infinite up", x_dir, {0.0f, kInf, 0.0f}, x_dir, y_up},
        {"zero direction", {}, y_up, down, z_up},
        {"NaN direction", {kNan, 1.0f, 0.0f}, y_up, down, z_up},
        {"infinite direction", {kInf, 0.0f, 0.0f}, z_up, down, z_up},
    };
    for (const Case& c : cases) {
        const ShadowLight l = light(c.direction, 20.0f, 0.0f, 30.0f);
        const glm::mat4 m = compute_shadow_light_matrix(l, focus, c.up);
        ASSERT_TRUE(all_finite(m)) << c.what;
        const ShadowLight sound = light(c.want_direction, 20.0f, 0.0f, 30.0f);
        SCOPED_TRACE(c.what);
        expect_matrix_near(m, compute_shadow_light_matrix(sound, focus, c.want_up));

        const glm::vec4 centre = m * glm::vec4(focus, 1.0f);
        EXPECT_NEAR(centre.x, 0.0f, 1e-5f) << c.what;
        EXPECT_NEAR(centre.y, 0.0f, 1e-5f) << c.what;
        // Extent 20 puts the focus at depth 10 in a range of 0 to 30, hence 1/3 whichever
        // replacement was taken.
        EXPECT_NEAR(centre.z, 1.0f / 3.0f, 1e-5f) << c.what;
    }
}

}  // namespace
}  // namespace core::vulkan
