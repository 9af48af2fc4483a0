/*
 * Checks how a single hair strand is grown, starting with the random numbers, widths and flow
 * directions it is built from. The later tests call place_hair_strand on small balls standing in
 * for a head, and look at what is kept and what is refused: roots below the hairline, roots
 * without a reachable surface, and strands over the face. The last test goes through
 * sample_hair_root, which picks the root from an index on a spiral. The ball has to sit at the
 * head centre that make_hair_params derives, since roots are searched for along rays from there.
 */
#include "base/hair_gen/hair_strand.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <optional>
#include <vector>

#include "base/body_cpu/body_sdf.h"
#include "base/hair_gen/hair_params.h"
#include "base/hair_gen/hair_random.h"
#include "support/body_test_features.h"

namespace {

using core::base::BodySdf;
using core::base::HairParams;
using core::base::make_hair_params;
using core::base::place_hair_strand;

// A ball of the given radius around the head centre that make_hair_params gives for head.
BodySdf head_ball(glm::vec3 head, float radius) {
    // For a head at (0, 1.6, 0) the centre is (0, 1.615, -0.075). The offsets have to match those
    // in make_hair_params, and x is fixed at 0 whatever the head's x is.
    korvel_test::TestFeature f;
    f.centre = glm::vec3(0.0f, head.y + 0.015f, head.z - 0.075f);
    f.size = glm::vec3(radius);
    f.blend = 0.01f;
    return BodySdf(korvel_test::feature_list({f}, f.centre - radius, f.centre + radius));
}

const glm::vec3 kHead(0.0f, 1.6f, 0.0f);
// Straight up and a little forward: well above both hairlines, so density keeps it too.
const glm::vec3 kCrown = glm::normalize(glm::vec3(0.05f, 0.9f, 0.3f));

TEST(HairRandom, XorshiftStepsAndUnitValues) {
    // The shifts are 13 left, 17 right and 5 left: 1 becomes 0x2001, the right shift adds nothing,
    // and 0x2001 ^ 0x40020 is 0x42021.
    EXPECT_EQ(core::base::xorshift_step(1u), 0x42021u);
    // Zero maps to itself, so a generator seeded with it would never leave it.
    EXPECT_EQ(core::base::xorshift_step(0u), 0u);
    // The low 8 bits are dropped and the upper 24 divided by 2^24, which a float holds exactly.
    // The largest result therefore stays below 1.
    EXPECT_EQ(core::base::unit_from_bits(0xFFu), 0.0f);
    EXPECT_EQ(core::base::unit_from_bits(0xFFFFFFFFu), 16777215.0f / 16777216.0f);
    // NaN has to come out as 0, because it would otherwise pass through later arithmetic.
    EXPECT_EQ(core::base::clamp01(NAN), 0.0f);
}

TEST(HairStrand, WidthsTaperToAQuarterOfTheRoot) {
    for (std::uint64_t n : {5u, 18u}) {
        SCOPED_TRACE(n);
        const std::vector<float> widths = core::base::hair_widths(0.002f, n);
        ASSERT_EQ(widths.size(), n + 1);
        EXPECT_EQ(widths.front(), 0.002f);
        // The tip keeps 0.28 of the root width, here 0.00056 of 0.002. There is one width per
        // point, so n segments give n + 1.
        EXPECT_FLOAT_EQ(widths.back(), 0.28f * 0.002f);
        for (std::size_t k = 1; k < widths.size(); ++k) {
            EXPECT_LT(widths[k], widths[k - 1]);
        }
    }
}

TEST(HairStrand, FlowIsAUnitDirectionThatFollowsTheSide) {
    // The list covers top, front, back and both sides. The last direction has x close to the 0.16
    // passed as third argument.
    const glm::vec3 directions[] = {{0.0f, 1.0f, 0.0f},  {0.3f, 0.5f, 0.8f}, {-0.7f, 0.1f, 0.7f},
                                    {0.0f, 0.0f, -1.0f}, {0.9f, 0.4f, 0.1f}, {0.16f, 0.7f, -0.7f}};
    for (bool long_style : {false, true}) {
        for (glm::vec3 q : directions) {
            q = glm::normalize(q);
            const glm::vec3 left = core::base::hair_flow(q, long_style, 0.16f, -1.0f);
            const glm::vec3 right = core::base::hair_flow(q, long_style, 0.16f, 1.0f);
            EXPECT_NEAR(glm::length(left), 1.0f, 1e-5f);
            EXPECT_NEAR(glm::length(right), 1.0f, 1e-5f);
            if (long_style) {
                // For long hair the side argument alone decides the sign of x, even for a
                // direction far over on the other side such as (0.9, 0.4, 0.1).
                EXPECT_LT(left.x, 0.0f);
                EXPECT_GT(right.x, 0.0f);
            }
        }
    }
    // Short hair at the front falls forward and down, combed out sideways from the crown.
    const glm::vec3 fringe =
        core::base::hair_flow(glm::normalize(glm::vec3(0.1f, 0.2f, 0.95f)), false, 0.16f, -1.0f);
    // The flow has unit length, so y below -0.9 leaves less than 0.44 for x and z together.
    EXPECT_LT(fringe.y, -0.9f);
    const glm::vec3 crown = core::base::hair_flow(glm::vec3(0.0f, 1.0f, 0.0f), false, 0.16f, 1.0f);
    EXPECT_LT(crown.z, -0.8f);
}

TEST(HairStrand, AKeptStrandStartsOnTheScalpWithOnePointAndWidthPerSegment) {
    const BodySdf body = head_ball(kHead, 0.1f);
    for (bool long_style : {false, true}) {
        SCOPED_TRACE(long_style);
        const HairParams params = make_hair_params(kHead, long_style);
        const std::optional<core::base::HairStrand> strand =
            place_hair_strand(body, params, kCrown, 12345u);
        ASSERT_TRUE(strand);
        const std::size_t n = params.segment_count;
        ASSERT_EQ(strand->points.size(), n + 1);
        ASSERT_EQ(strand->widths.size(), n + 1);
        EXPECT_FLOAT_EQ(strand->widths.back(), 0.28f * strand->widths.front());
        EXPECT_GT(strand->widths.front(), 0.5f * params.root_width);
        EXPECT_LT(strand->widths.front(), 1.2f * params.root_width);
        // The root sits just under the surface, on the ray from the head centre.
        const glm::vec3 root = strand->points.front();
        // The expected distance is 0.0988, that is 0.0012 below the ball's surface, give or take
        // 0.0005.
        EXPECT_NEAR(glm::length(root - params.head_centre), 0.1f - 0.0012f, 5e-4f);
        EXPECT_GT(glm::dot(glm::normalize(root - params.head_centre), kCrown), 0.999f);
        // No point ends up inside the head.
        for (const glm::vec3& p : strand->points) {
            // The margin of 0.002 has to exceed the root's own depth of 0.0012, or the first point
            // would fail.
            EXPECT_GT(glm::length(p - params.head_centre), 0.1f - 0.002f);
        }
        EXPECT_GT(glm::length(strand->points.back() - root), 0.0f);
        for (int c = 0; c < 3; ++c) {
            EXPECT_GT(strand->colour[c], 0.5f * params.base_colour[c]);
            EXPECT_LT(strand->colour[c], 1.7f * params.base_colour[c]);
        }
        // The same inputs grow the same strand.
        const auto again = place_hair_strand(body, params, kCrown, 12345u);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->points, strand->points);
        EXPECT_EQ(again->colour, strand->colour);
    }
}

TEST(HairStrand, RootsBelowTheHairlineOrWithoutScalpGrowNothing) {
    const BodySdf ball = head_ball(kHead, 0.1f);
    const BodySdf small = head_ball(kHead, 0.01f);  // inside the ray's start
    const BodySdf far = head_ball(kHead, 0.3f);     // beyond the ray's reach
    const BodySdf none(korvel_test::feature_list({}, glm::vec3(-1.0f), glm::vec3(3.0f)));
    const HairParams params = make_hair_params(kHead, false);
    struct Case {
        const char* name;
        // A reference, so the bodies above have to outlive the table.
        const BodySdf& body;
        glm::vec3 d;
    };
    const Case cases[] = {
        {"chin, below the hairline", ball, glm::normalize(glm::vec3(0.0f, -0.5f, 0.8f))},
        {"forehead, below the hairline", ball, glm::normalize(glm::vec3(0.0f, 0.4f, 0.9f))},
        {"nape, below the hairline", ball, glm::normalize(glm::vec3(0.0f, -0.7f, -0.7f))},
        {"no body", none, kCrown},
        {"surface behind the start", small, kCrown},
        {"surface out of reach", far, kCrown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The seed drives the strand's random variation, so a refusal has to hold for several
        // seeds to count as a rule and not as chance.
        for (std::uint32_t seed : {1u, 77u, 0xDEADBEEFu}) {
            EXPECT_FALSE(place_hair_strand(c.body, params, c.d, seed));
        }
    }
    // The same parameters and direction do grow hair on the ordinary ball, which shows that the
    // last three refusals come from the body.
    EXPECT_TRUE(place_hair_strand(ball, params, kCrown, 1u));
}

TEST(HairStrand, AStrandOverTheFaceIsDropped) {
    // A small head far forward puts the crown's roots inside the face box
    // (z > 0.095, |x| < 0.075, just around the head centre's height).
    const glm::vec3 forward_head(0.0f, 1.0f, 0.165f);
    const glm::vec3 back_head(0.0f, 1.0f, -0.2f);
    // The forward ball is centred at z = 0.165 - 0.075 = 0.09. With radius 0.025 the root lies
    // near z = 0.09 + 0.6 * 0.0238 = 0.104, past the box's limit of 0.095. The other head puts it
    // near -0.26, far behind the face.
    const glm::vec3 d = glm::normalize(glm::vec3(0.0f, 0.8f, 0.6f));
    for (bool long_style : {false, true}) {
        SCOPED_TRACE(long_style);
        EXPECT_FALSE(place_hair_strand(head_ball(forward_head, 0.025f),
                                       make_hair_params(forward_head, long_style), d, 9u));
        EXPECT_TRUE(place_hair_strand(head_ball(back_head, 0.025f),
                                      make_hair_params(back_head, long_style), d, 9u));
    }
}

TEST(HairStrand, TheLowestTenthOfTheSpiralIsNeverSampled) {
    // A ball around the whole spiral would take any root that reaches the sampling.
    const BodySdf body = head_ball(kHead, 0.1f);
    HairParams params = make_hair_params(kHead, false);
    // With 1000 strands the excluded tenth is exactly the indices from 900 up. The angle passed
    // below turns each root about 137.5 degrees from the one before.
    params.strand_count = 1000;
    int kept = 0;
    for (std::uint64_t i = 0; i < params.strand_count; ++i) {
        const auto strand = core::base::sample_hair_root(params, 2.3999631f, body, i);
        if (i >= 900) {
            EXPECT_FALSE(strand) << i;
        }
        kept += strand ? 1 : 0;
    }
    EXPECT_GT(kept, 100);
    // At most 900 indices can be kept, so staying below that means other roots are refused as
    // well.
    EXPECT_LT(kept, 900);
}

}  // namespace
