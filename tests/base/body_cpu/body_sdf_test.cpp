/*
 * Checks the CPU evaluation of the body's signed distance field against distances worked out by
 * hand. A helper packs features into a flat float section; free functions measure one feature or
 * blend several, and BodySdf wraps a whole section to give distances, normals and ray hits. The
 * tests go from single shapes through bounds, mirroring, grouping and carving to ray marching, and
 * end by comparing the grid lookup with the evaluation that goes without it. The body field reads
 * 0.05 away from the surface and -0.05 deep inside.
 */
#include "base/body_cpu/body_sdf.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <vector>

#include "base/body_builder/body_feature.h"
#include "base/body_cpu/body_sdf_features.h"
#include "support/body_test_features.h"

namespace {

using core::base::BodySdf;
using korvel_test::feature_list;
using korvel_test::TestFeature;

TestFeature sphere(glm::vec3 centre, float radius, float blend = 0.01f) {
    TestFeature f;
    f.centre = centre;
    f.size = glm::vec3(radius);
    f.blend = blend;
    return f;
}

const glm::vec3 kLo(-0.2f);
const glm::vec3 kHi(0.2f);

TEST(BodySdf, FeatureShapesMeasureTheirSurface) {
    struct Case {
        const char* name;
        float type;
        glm::vec3 size;
        glm::vec3 point;
        float distance;
    };
    // Points are relative to the feature centre. The ellipsoid's value is its scaled overshoot
    // times the smallest half-axis, (1.2 - 1) * 0.05 = 0.01, not the true gap of 0.02. For the
    // cone, size.y is the radius at -x and size.z the one at +x: 0.14 - 0.1 - 0.03 and 0.12 - 0.1
    // - 0.01 both give 0.01.
    const Case cases[] = {
        {"sphere outside", 0.0f, {0.1f, 0.1f, 0.1f}, {0.0f, 0.13f, 0.0f}, 0.03f},
        {"sphere inside", 0.0f, {0.1f, 0.1f, 0.1f}, {0.0f, 0.0f, 0.06f}, -0.04f},
        {"ellipsoid long axis", 0.0f, {0.1f, 0.05f, 0.05f}, {0.12f, 0.0f, 0.0f}, 0.2f * 0.05f},
        {"capsule side", 1.0f, {0.1f, 0.02f, 0.02f}, {0.05f, 0.03f, 0.0f}, 0.01f},
        {"capsule end", 1.0f, {0.1f, 0.02f, 0.02f}, {-0.13f, 0.0f, 0.0f}, 0.01f},
        {"cone thin end", 1.0f, {0.1f, 0.03f, 0.01f}, {0.12f, 0.0f, 0.0f}, 0.01f},
        {"cone thick end", 1.0f, {0.1f, 0.03f, 0.01f}, {-0.14f, 0.0f, 0.0f}, 0.01f},
        {"round box face", 2.0f, {0.1f, 0.05f, 0.03f}, {0.0f, 0.0f, 0.05f}, 0.02f},
        {"round box centre", 2.0f, {0.1f, 0.05f, 0.03f}, {0.0f, 0.0f, 0.0f}, -0.03f},
        {"cylinder side", 3.0f, {0.1f, 0.04f, 0.0f}, {0.0f, 0.0f, 0.05f}, 0.01f},
        {"cylinder cap", 3.0f, {0.1f, 0.04f, 0.0f}, {0.12f, 0.0f, 0.0f}, 0.02f},
        {"torus tube", 4.0f, {0.1f, 0.02f, 0.0f}, {0.0f, 0.1f, 0.0f}, -0.02f},
        {"torus hole", 4.0f, {0.1f, 0.02f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0.08f},
        {"capped cone wide end", 5.0f, {0.1f, 0.04f, 0.02f}, {-0.1f, 0.05f, 0.0f}, 0.01f},
        {"capped cone narrow end", 5.0f, {0.1f, 0.04f, 0.02f}, {0.1f, 0.03f, 0.0f}, 0.01f},
        {"capped cone flat end", 5.0f, {0.1f, 0.04f, 0.02f}, {0.13f, 0.0f, 0.0f}, 0.03f},
        {"type rounds to nearest", 0.6f, {0.1f, 0.02f, 0.02f}, {0.05f, 0.03f, 0.0f}, 0.01f},
        {"zero-length capsule is a sphere", 1.0f, {0.0f, 0.02f, 0.02f}, {0.0f, 0.05f, 0.0f}, 0.03f},
        {"negative-length capsule is a sphere",
         1.0f,
         {-0.1f, 0.02f, 0.02f},
         {0.0f, 0.05f, 0.0f},
         0.03f},
        {"zero-length capped cone is a disc",
         5.0f,
         {0.0f, 0.04f, 0.02f},
         {0.01f, 0.0f, 0.0f},
         0.01f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFeature f;
        f.centre = glm::vec3(0.01f, 0.02f, 0.03f);
        f.size = c.size;
        f.type = c.type;
        const std::vector<float> list = feature_list({f}, kLo, kHi);
        EXPECT_NEAR(core::base::feature_distance(list, 0, f.centre + c.point), c.distance, 1e-5f);
    }
}

TEST(BodySdf, FeaturesUseTheirOrientationRowsAndBoundRadius) {
    TestFeature f;
    f.size = glm::vec3(0.1f, 0.02f, 0.02f);
    f.type = 1.0f;
    std::vector<float> list = feature_list({f}, kLo, kHi);
    // Local u along world y.
    const float rows[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    // The section has 8 floats before the first feature, hence the offset. With these rows u = y,
    // v = z and w = x, so 0.13 along y is 0.13 - 0.1 - 0.02 = 0.01 past the capsule's end, while
    // 0.13 along x is sideways: 0.13 - 0.02 = 0.11.
    std::copy(rows, rows + 9, list.begin() + 8 + core::base::kFeatureRows);
    EXPECT_NEAR(core::base::feature_distance(list, 0, glm::vec3(0.0f, 0.13f, 0.0f)), 0.01f, 1e-5f);
    EXPECT_NEAR(core::base::feature_distance(list, 0, glm::vec3(0.13f, 0.0f, 0.0f)), 0.11f, 1e-5f);

    list[8 + core::base::kFeatureBoundRadius] = 0.12f;
    // The capsule's surface is 0.005 away here, but the point lies outside the bound radius of
    // 0.12, so the far value replaces the real distance. At 0.115 the real distance returns.
    EXPECT_EQ(core::base::feature_distance(list, 0, glm::vec3(0.0f, 0.125f, 0.0f)),
              core::base::kFeatureFar);
    EXPECT_NEAR(core::base::feature_distance(list, 0, glm::vec3(0.0f, 0.115f, 0.0f)), -0.005f,
                1e-5f);
    // Index 1 is past the one feature in the list and reads as far away.
    EXPECT_EQ(core::base::feature_distance(list, 1, glm::vec3(0.0f)), core::base::kFeatureFar);
}

TEST(BodySdf, OutsideTheBodyTheFieldIsFlat) {
    const BodySdf empty(feature_list({}, kLo, kHi));
    // Two floats are fewer than the 8 that come before the first feature, so this section holds no
    // body.
    const BodySdf short_section(std::vector<float>{0.0f, 0.0f});
    const BodySdf flat_ellipsoid(feature_list({sphere(glm::vec3(0.0f), 0.0f)}, kLo, kHi));
    const BodySdf ball(feature_list({sphere(glm::vec3(0.0f), 0.1f)}, kLo, kHi));
    for (glm::vec3 p :
         {glm::vec3(0.0f), glm::vec3(0.05f, 0.0f, 0.0f), glm::vec3(0.0f, -0.1f, 0.0f)}) {
        EXPECT_EQ(empty.distance(p), 0.05f);
        EXPECT_EQ(short_section.distance(p), 0.05f);
        EXPECT_EQ(flat_ellipsoid.distance(p), 0.05f);
    }
    // Beyond the bounds widened by 0.02, and at the widened edge itself.
    EXPECT_EQ(ball.distance(glm::vec3(0.0f, 0.221f, 0.0f)), 0.05f);
    // NaN compares false with both limits, so a test for being beyond them would let it through;
    // the flat value is still expected.
    EXPECT_EQ(ball.distance(glm::vec3(NAN, 0.0f, 0.0f)), 0.05f);
    EXPECT_EQ(ball.distance(glm::vec3(0.0f, 0.0f, -0.5f)), 0.05f);
    EXPECT_EQ(ball.distance(glm::vec3(0.0f, 0.0f, 0.0f)), -0.05f);  // clamped inside
    // Within the blend width the distance shows; beyond it the field is flat.
    EXPECT_NEAR(ball.distance(glm::vec3(0.0f, 0.104f, 0.0f)), 0.004f, 1e-5f);
    EXPECT_EQ(ball.distance(glm::vec3(0.0f, 0.13f, 0.0f)), 0.05f);
    // A flat field has a zero gradient, and the normal must then be the zero vector, not the NaN
    // that normalizing it would give. The first point is within the bounds, the second beyond
    // them.
    EXPECT_EQ(ball.normal(glm::vec3(0.0f, 0.19f, 0.0f)), glm::vec3(0.0f));
    EXPECT_EQ(ball.normal(glm::vec3(0.0f, 0.3f, 0.0f)), glm::vec3(0.0f));
    EXPECT_EQ(empty.normal(glm::vec3(0.0f)), glm::vec3(0.0f));
}

TEST(BodySdf, TheBodyIsMirroredInX) {
    const BodySdf sdf(feature_list({sphere(glm::vec3(0.08f, 0.0f, 0.0f), 0.03f)}, kLo, kHi));
    EXPECT_NEAR(sdf.distance(glm::vec3(0.08f, 0.0f, 0.0f)), -0.03f, 1e-4f);
    EXPECT_NEAR(sdf.distance(glm::vec3(-0.08f, 0.0f, 0.0f)), -0.03f, 1e-4f);
    // Exact equality, not nearness: a point and its reflection have to go through the same
    // arithmetic.
    EXPECT_EQ(sdf.distance(glm::vec3(-0.07f, 0.01f, 0.0f)),
              sdf.distance(glm::vec3(0.07f, 0.01f, 0.0f)));
}

TEST(BodySdf, GroupedFeaturesJoinByTheirMinimumBeforeOneBlend) {
    TestFeature a = sphere(glm::vec3(0.0f), 0.05f, 0.02f);
    TestFeature b = sphere(glm::vec3(0.0f, 0.06f, 0.0f), 0.04f, 0.04f);
    const glm::vec3 p(0.0f, 0.055f, 0.02f);  // near both surfaces
    std::vector<float> ungrouped = feature_list({a, b}, kLo, kHi);
    a.group = b.group = 2.0f;
    std::vector<float> grouped = feature_list({a, b}, kLo, kHi);
    const float da = core::base::feature_distance(grouped, 0, p);
    const float db = core::base::feature_distance(grouped, 1, p);
    ASSERT_LT(da, 0.02f);  // within both blend widths
    ASSERT_LT(db, 0.04f);

    const std::vector<std::size_t> both = {0, 1};
    const float joined = core::base::evaluate_features(grouped, p, both);
    // The group goes in once as its smaller distance, db, about -0.0194, blended into the starting
    // value 0.05 with the settings of feature 0. Ungrouped, the result of the first blend is the
    // start of the second, so both features' settings count.
    EXPECT_EQ(joined, core::base::blend_feature(grouped, 0.05f, std::min(da, db), 0));
    const float chained = core::base::evaluate_features(ungrouped, p, both);
    EXPECT_EQ(chained, core::base::blend_feature(
                           ungrouped, core::base::blend_feature(ungrouped, 0.05f, da, 0), db, 1));
    EXPECT_NE(joined, chained);
    // A smooth union lies at or below the hard minimum.
    EXPECT_LE(chained, std::min(da, db));
    EXPECT_EQ(core::base::evaluate_features(grouped, p, std::vector<std::size_t>{}), 0.05f);

    // Groups id 0.4 and 0.4 are no group.
    a.group = b.group = 0.4f;
    EXPECT_EQ(core::base::evaluate_features(feature_list({a, b}, kLo, kHi), p, both), chained);
}

TEST(BodySdf, ASubtractingFeatureCarvesOnlyWithinItsBlendWidth) {
    const TestFeature body = sphere(glm::vec3(0.0f), 0.1f, 0.01f);
    TestFeature cut = sphere(glm::vec3(0.0f, 0.1f, 0.0f), 0.03f, 0.01f);
    cut.subtract = 1.0f;
    const BodySdf whole(feature_list({body}, kLo, kHi));
    const BodySdf carved(feature_list({body, cut}, kLo, kHi));

    // Inside the cut the body is gone; beyond the cut's blend width nothing changes.
    EXPECT_GT(carved.distance(glm::vec3(0.0f, 0.09f, 0.0f)), 0.0f);
    EXPECT_LT(whole.distance(glm::vec3(0.0f, 0.09f, 0.0f)), 0.0f);
    // The second point is the nearest to the cut and still about 0.028 from it, well past the
    // blend width of 0.01, so the results match exactly.
    for (glm::vec3 p : {glm::vec3(0.0f, 0.0f, 0.0f), glm::vec3(0.0f, 0.05f, 0.03f),
                        glm::vec3(0.0f, -0.09f, 0.0f)}) {
        EXPECT_EQ(carved.distance(p), whole.distance(p));
    }
    // Near the rim the smooth maximum lies at or above the hard one.
    const glm::vec3 rim(0.0f, 0.095f, 0.028f);
    // Index 1 is the cut. It reads about -0.0016 here and the ball about -0.001, so the hard
    // maximum of the ball and the negated cut is about 0.0016.
    const float cut_distance = core::base::feature_distance(carved.section(), 1, rim);
    ASSERT_LT(cut_distance, 0.01f);
    EXPECT_GE(carved.distance(rim), std::max(whole.distance(rim), -cut_distance) - 1e-6f);
}

TEST(BodySdf, RaymarchFindsTheSurfaceOrNothing) {
    const BodySdf sdf(feature_list({sphere(glm::vec3(0.0f, 0.0f, 0.05f), 0.1f)}, kLo, kHi));
    struct Case {
        const char* name;
        glm::vec3 origin, dir;
        float max;
        bool hit;
    };
    // The surface is 0.15 below the first origin, so a limit of 0.3 reaches it and 0.1 does not.
    // That origin is outside the widened bounds, so the march has to cross the flat region first.
    // The missing ray passes about 0.21 from the centre, more than the radius.
    const Case cases[] = {
        {"from outside", {0.0f, 0.25f, 0.05f}, {0.0f, -1.0f, 0.0f}, 0.3f, true},
        {"from inside", {0.0f, 0.0f, 0.05f}, {0.6f, 0.0f, 0.8f}, 0.26f, true},
        {"slanted, long direction", {0.15f, 0.15f, 0.05f}, {-2.0f, -2.0f, 0.0f}, 0.2f, true},
        {"aimed away", {0.0f, 0.25f, 0.05f}, {0.0f, 1.0f, 0.0f}, 0.3f, false},
        {"too short", {0.0f, 0.25f, 0.05f}, {0.0f, -1.0f, 0.0f}, 0.1f, false},
        {"missing", {0.15f, 0.15f, 0.05f}, {0.0f, 0.0f, 1.0f}, 0.3f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hit = sdf.raymarch(c.origin, c.dir, c.max);
        ASSERT_EQ(hit.has_value(), c.hit);
        if (hit) {
            EXPECT_LT(std::abs(sdf.distance(*hit)), 3e-4f);
            // The hit is compared with the ball itself as well as with the field, since an error
            // in the field could cancel out in the check above.
            EXPECT_NEAR(glm::length(*hit - glm::vec3(0.0f, 0.0f, 0.05f)), 0.1f, 3e-4f);
            const glm::vec3 n = sdf.normal(*hit);
            EXPECT_NEAR(glm::length(n), 1.0f, 1e-5f);
            EXPECT_GT(glm::dot(n, glm::normalize(*hit - glm::vec3(0.0f, 0.0f, 0.05f))), 0.99f);
        }
    }
}

TEST(BodySdf, TheGridGivesTheSameFieldAsEveryFeature) {
    // 80 overlapping blobs: enough for a grid.
    std::vector<TestFeature> blobs;
    for (int i = 0; i < 80; ++i) {
        const float t = static_cast<float>(i) / 80.0f;
        TestFeature f = sphere(
            glm::vec3(0.03f + 0.05f * std::sin(9.0f * t), 0.3f * t, 0.04f * std::cos(7.0f * t)),
            0.012f + 0.01f * t, 0.008f);
        f.type = static_cast<float>(i % 6);
        f.size.y *= 0.8f;
        blobs.push_back(f);
    }
    const glm::vec3 lo(0.0f, -0.03f, -0.07f);
    const glm::vec3 hi(0.1f, 0.33f, 0.07f);
    const BodySdf sdf(feature_list(blobs, lo, hi));
    // Without a grid both calls below would take the same path and the comparison would prove
    // nothing.
    ASSERT_TRUE(sdf.has_grid());

    int surface_points = 0;
    for (int i = 0; i < 4000; ++i) {
        // y climbs steadily while the fractional parts scatter x and z, which spreads the samples
        // repeatably without a random generator. x takes both signs, so the mirrored half is
        // tested too.
        const glm::vec3 p(-0.11f + 0.22f * std::fmod(0.6180339f * static_cast<float>(i), 1.0f),
                          -0.045f + 0.39f * static_cast<float>(i) / 4000.0f,
                          -0.085f + 0.17f * std::fmod(0.7548776f * static_cast<float>(i), 1.0f));
        const float d = sdf.distance(p);
        // Equality is exact, so the grid may leave out only features that would not change the
        // result at that point.
        ASSERT_EQ(d, sdf.distance_without_grid(p)) << p.x << " " << p.y << " " << p.z;
        surface_points += std::abs(d) < 0.05f ? 1 : 0;
    }
    // Guards against samples that mostly miss the surface, where both sides agree on a limit
    // value.
    EXPECT_GT(surface_points, 200);
    // Inside the widened bounds but below the grid.
    EXPECT_EQ(sdf.distance(glm::vec3(0.03f, -0.04f, 0.0f)), 0.05f);
}

}  // namespace
