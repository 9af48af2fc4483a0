/*
 * Checks the arithmetic and motion of the fireflies without a renderer. The early tests cover pure
 * functions: the count and sprite unit for a node size, random bits turned into fractions, and
 * thirteen draws turned into one particle. The later ones mostly build a swarm with fit_swarm from
 * a fixed seed and advance it with step_swarm, which moves the particles in place and returns what
 * to draw. Limits on the motion are mostly fractions of the node's shorter side, hence the factors
 * times 1080.
 */
#include "scenes/firefly_simulation.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace drelvane {
namespace {

TEST(FireflySimulationTest, CountAndSizeUnitFollowTheNode) {
    struct Case {
        glm::vec2 size;
        std::size_t count;
        float unit;
    };
    // The count follows the longer side in steps of eight: 2833 pixels still give 64, 2834 give
    // 72, and 900 by 4000 gets the same 96 as 3840 by 2160. The unit follows the shorter side, so
    // 900 gives 16 in three rows. An empty, negative or tiny node gets the minimum of 64 and 2.
    const Case cases[] = {
        {{1920, 1080}, 64, 19}, {{3840, 2160}, 96, 39}, {{2833, 900}, 64, 16},
        {{2834, 900}, 72, 16},  {{900, 4000}, 96, 16},  {{0, 0}, 64, 2},
        {{-500, -20}, 64, 2},   {{40, 30}, 64, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.x << "x" << c.size.y);
        EXPECT_EQ(firefly_count(c.size), c.count);
        EXPECT_EQ(firefly_size_unit(c.size), c.unit);
    }
    // Saturates instead of wrapping.
    EXPECT_EQ(firefly_count({3.0e38f, 1.0f}), std::size_t{8} * 0xFFFFFFFFu);
}

TEST(FireflySimulationTest, DrawsUseTheTopBits) {
    EXPECT_EQ(unit_draw(0), 0.0f);
    EXPECT_EQ(unit_draw(0x80000000u), 0.5f);
    EXPECT_EQ(unit_draw(0x000001FFu), 0.0f);  // below the top 23 bits
    // Without the low nine bits the largest result is (2^23 - 1) / 2^23, which a float holds
    // exactly. All 32 bits divided by 2^32 would round up to 1.0.
    EXPECT_LT(unit_draw(0xFFFFFFFFu), 1.0f);
    EXPECT_EQ(fine_draw(0x000000FFu), 0.0f);
    // 0x100 is 2^8, and 2^8 / 2^32 is 2^-24: one bit finer than unit_draw.
    EXPECT_EQ(fine_draw(0x00000100u), 1.0f / 16777216.0f);
    EXPECT_LT(fine_draw(0xFFFFFFFFu), 1.0f);
}

TEST(FireflySimulationTest, ThirteenDrawsInOrder) {
    // Each draw a different fraction, so a swapped pair shows.
    std::array<std::uint32_t, 13> draws{};
    // In order these feed the extent, the size share, home x, home y, colour, velocity x, velocity
    // y, speed, phase, frequency, orbit radius, orbit speed and direction.
    const float r[13] = {0.5f, 0.25f, 0.75f, 0.125f, 0.5f, 0.0f, 1.0f - 1.0f / 1024,
                         0.5f, 0.25f, 0.5f,  0.0f,   0.5f, 0.25f};
    for (int i = 0; i < 13; ++i) {
        // Every fraction is a multiple of 1/1024, so the product is a whole number and the cast
        // loses nothing. A fraction of 1.0 would not fit in 32 bits, which is why the seventh
        // stops just short of it.
        draws[i] = std::uint32_t(double(r[i]) * 4294967296.0);
    }
    const glm::vec2 size(1000, 500);
    const Firefly f = firefly_from_draws(draws, size, 10.0f);
    // Here the extent is 22 and the share a is 0.5125, so the size is 11.275. Homes are spread
    // over the node less the full extent, not less the smaller final size: x is 0.75 * 978 =
    // 733.5.
    const float extent = (0.5f * 1.6f + 1.4f) * 10.0f;
    const float a = 0.25f * 0.65f + 0.35f;
    EXPECT_FLOAT_EQ(f.size, a * extent);
    EXPECT_FLOAT_EQ(f.home.x, 0.75f * (1000 - extent));
    EXPECT_FLOAT_EQ(f.home.y, 0.125f * (500 - extent));
    EXPECT_EQ(f.position, f.home);
    EXPECT_EQ(f.colour, kAmber);
    EXPECT_FLOAT_EQ(f.velocity.x, -0.4f);
    EXPECT_NEAR(f.velocity.y, 0.4f, 1e-3f);
    EXPECT_FLOAT_EQ(f.speed, a * (0.5f * 0.5f + 0.45f));
    EXPECT_FLOAT_EQ(f.phase, 0.25f * 6.28318530718f);
    EXPECT_FLOAT_EQ(f.frequency, 0.5f * 2.2f + 1.2f);
    EXPECT_FLOAT_EQ(f.orbit_radius, 0.2f * 0.36f);
    EXPECT_FLOAT_EQ(f.orbit_speed, 0.5f * 0.0045f + 0.0045f);
    EXPECT_EQ(f.direction, 1.0f);

    // The thresholds of the colour and the direction, and homes on a node smaller than a sprite.
    draws[4] = std::uint32_t(0.45 * 4294967296.0);
    draws[12] = std::uint32_t(0.18 * 4294967296.0);
    // The casts round down, so both draws land just under 0.45 and 0.18, across the thresholds
    // from the 0.5 and 0.25 used above.
    const Firefly g = firefly_from_draws(draws, {10, 10}, 10.0f);
    EXPECT_EQ(g.colour, kLime);
    EXPECT_EQ(g.direction, -1.0f);
    // The extent of 22 exceeds the width of 10, and the negative range is replaced by one pixel:
    // 0.75 * 1.
    EXPECT_FLOAT_EQ(g.home.x, 0.75f);
}

TEST(FireflySimulationTest, SwarmSpawnsOverTheNodeAndKeepsItsParticlesAcrossResizes) {
    FireflyRandom random(7);
    FireflySwarm swarm;

    // Before the first viewport the node has no area: nothing happens.
    fit_swarm(swarm, {0, 0}, {0, 0}, random);
    EXPECT_TRUE(swarm.particles.empty());
    EXPECT_EQ(swarm.last_size, glm::vec2(0));

    fit_swarm(swarm, {3840, 2160}, {3840, 2160}, random);
    ASSERT_EQ(swarm.particles.size(), 96u);
    EXPECT_EQ(swarm.last_size, glm::vec2(3840, 2160));
    glm::vec2 low(1e9f);
    glm::vec2 high(-1e9f);
    for (const Firefly& f : swarm.particles) {
        low = glm::min(low, f.home);
        high = glm::max(high, f.home);
        // The share runs from 0.35 up to 1 and the extent from 1.4 up to 3 units, with a unit of
        // 39 on this node.
        EXPECT_GE(f.size, 0.35f * 1.4f * 39.0f);
        EXPECT_LT(f.size, 3.0f * 39.0f);
    }
    // Spread over the node, not clumped in a corner.
    EXPECT_LT(low.x, 0.2f * 3840);
    EXPECT_GT(high.x, 0.8f * 3840);
    EXPECT_LT(low.y, 0.2f * 2160);
    EXPECT_GT(high.y, 0.8f * 2160);

    // Shrinking drops the surplus now and scales the rest in the next update.
    const std::vector<Firefly> big = swarm.particles;
    // A shrink takes two calls. This one cuts 96 particles to the first 64 and leaves last_size
    // alone, so the next call still knows which size to scale from.
    fit_swarm(swarm, {1920, 1080}, {1920, 1080}, random);
    ASSERT_EQ(swarm.particles.size(), 64u);
    EXPECT_EQ(swarm.last_size, glm::vec2(3840, 2160));
    EXPECT_EQ(swarm.particles[63], big[63]);
    fit_swarm(swarm, {1920, 1080}, {1920, 1080}, random);
    EXPECT_EQ(swarm.last_size, glm::vec2(1920, 1080));
    EXPECT_FLOAT_EQ(swarm.particles[5].home.x, big[5].home.x * 0.5f);
    EXPECT_FLOAT_EQ(swarm.particles[5].position.y, big[5].position.y * 0.5f);

    // A node losing its area leaves them be; a new size then scales from the last real one.
    const std::vector<Firefly> before = swarm.particles;
    fit_swarm(swarm, {0, 0}, {0, 0}, random);
    EXPECT_EQ(swarm.particles, before);
    EXPECT_EQ(swarm.last_size, glm::vec2(1920, 1080));
    // The count stays at 64 here, so one call scales at once: 2400 / 1920 is 1.25 and 540 / 1080
    // is 0.5.
    fit_swarm(swarm, {2400, 540}, {2400, 540}, random);
    EXPECT_FLOAT_EQ(swarm.particles[5].home.x, before[5].home.x * 1.25f);
    EXPECT_FLOAT_EQ(swarm.particles[5].home.y, before[5].home.y * 0.5f);

    // Growing past a step of the count keeps the particles and adds new ones.
    const std::vector<Firefly> kept = swarm.particles;
    // Unlike a shrink, growth records the new size in the same call, and the 64 older particles
    // keep their places unscaled.
    fit_swarm(swarm, {3000, 540}, {3000, 540}, random);
    ASSERT_EQ(swarm.particles.size(), 72u);
    EXPECT_EQ(std::vector<Firefly>(swarm.particles.begin(), swarm.particles.begin() + 64), kept);
    EXPECT_EQ(swarm.last_size, glm::vec2(3000, 540));
}

TEST(FireflySimulationTest, StepFactorIsCappedAndScaled) {
    EXPECT_FLOAT_EQ(firefly_step_factor(1.0f, 1.0 / 60.0), 1.0f);
    EXPECT_FLOAT_EQ(firefly_step_factor(1.0f, 0.2), 3.0f);
    // The cap applies before the scale: 0.2 s is 12 steps of 1/60 s, capped to 3, then halved.
    // Scaling first would give 6 and end at 3.
    EXPECT_FLOAT_EQ(firefly_step_factor(0.5f, 0.2), 1.5f);
    EXPECT_FLOAT_EQ(firefly_step_factor(0.0f, 0.02), 0.0f);
    EXPECT_FLOAT_EQ(firefly_step_factor(1.0f, -1.0), 0.0f);
}

// The fixed seed makes repeated calls with one size return the same swarm.
std::vector<Firefly> swarm_at(glm::vec2 size) {
    FireflyRandom random(11);
    FireflySwarm swarm;
    fit_swarm(swarm, size, size, random);
    return swarm.particles;
}

TEST(FireflySimulationTest, StoppedTimeFreezesMotionAndTwinkle) {
    const glm::vec2 size(1920, 1080);
    std::vector<Firefly> particles = swarm_at(size);
    const std::vector<Firefly> start = particles;
    // The press stays held so that only k = 0 can explain particles that do not move.
    FireflyFrame frame{.k = 0.0f, .pointer = {300, 300}, .press = 1.0f, .time = 42.0f};
    const auto first = step_swarm(particles, frame, {0, 0}, size);
    const auto second = step_swarm(particles, frame, {0, 0}, size);
    ASSERT_EQ(first.size(), 64u);
    for (std::size_t i = 0; i < particles.size(); ++i) {
        EXPECT_EQ(particles[i].position, start[i].position);
        EXPECT_EQ(first[i].placement, second[i].placement);
        EXPECT_EQ(first[i].colour, second[i].colour);
    }
}

TEST(FireflySimulationTest, IntensityFadesOutsideTheNode) {
    const glm::vec2 size(1000, 1000);
    struct Case {
        float x;  // of the sprite's top-left corner; the sprite is 40 pixels
        float intensity_above;
        float intensity_at_most;
    };
    // The centre lies 20 pixels right of x. Intensity falls from full at the edge to nothing half
    // a size outside, so x = 990 puts the centre 10 pixels out, halfway. A lower bound of -1 lets
    // an intensity of 0 pass.
    const Case cases[] = {
        {480, 0.2f, 1.0f},    // well inside
        {980, 0.2f, 1.0f},    // centre on the edge
        {1001, -1.0f, 0.0f},  // centre more than half a size outside
        {-41, -1.0f, 0.0f},   // the same on the left
        {990, 0.05f, 0.55f},  // half faded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        Firefly f;
        f.size = 40;
        f.speed = 1;
        f.position = f.home = {c.x, 480};
        f.frequency = 0;
        f.phase = 3.14159265f / 2;  // full twinkle
        std::vector<Firefly> one{f};
        const auto out = step_swarm(one, {.k = 0.0f}, {10, 20}, size);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(glm::vec2(out[0].placement), glm::vec2(c.x + 10, 500));
        EXPECT_EQ(out[0].placement.z, 40.0f);
        EXPECT_GT(out[0].placement.w, c.intensity_above);
        EXPECT_LE(out[0].placement.w, c.intensity_at_most + 1e-6f);
    }
}

// Sum of the steps of `steps` updates at k = 1.
void run(std::vector<Firefly>& particles, const FireflyFrame& frame, glm::vec2 size, int steps) {
    FireflyFrame f = frame;
    f.k = 1.0f;
    for (int i = 0; i < steps; ++i) {
        // One step at k = 1 stands for 1/60 s, so time advances by as much. The frame's other
        // values, unlock_age included, stay fixed for the whole run.
        f.time = frame.time + float(i) / 60.0f;
        step_swarm(particles, f, {0, 0}, size);
    }
}

TEST(FireflySimulationTest, AHeldPointerIsCircledInEachParticlesSense) {
    const glm::vec2 size(1920, 1080);
    const float m = 1080;
    std::vector<Firefly> particles = swarm_at(size);
    const glm::vec2 pointer(900, 500);
    run(particles, {.pointer = pointer, .press = 1.0f}, size, 1200);
    int right_sense = 0;
    for (const Firefly& f : particles) {
        const glm::vec2 x = f.position + glm::vec2(f.size / 2) - pointer;
        const float d = glm::length(x);
        EXPECT_GT(d, 0.04f * m);
        EXPECT_LT(d, 0.45f * m);
        // The sign of this cross product tells which way the particle circles the pointer; times
        // direction it is positive when the two agree.
        const float sense = x.x * f.velocity.y - x.y * f.velocity.x;
        right_sense += (sense * f.direction > 0.0f) ? 1 : 0;
    }
    EXPECT_GE(right_sense, int(particles.size()) - 2);
}

TEST(FireflySimulationTest, ReleasedParticlesWanderHomeAndStayNearTheNode) {
    const glm::vec2 size(1920, 1080);
    std::vector<Firefly> particles = swarm_at(size);
    for (Firefly& f : particles) {
        f.position = {5000, -5000};  // far outside: the hard bounds take them back first
    }
    run(particles, {}, size, 1);
    for (const Firefly& f : particles) {
        EXPECT_LE(f.position.x, 1920 + 0.45f * 1080 + 1);
        EXPECT_GE(f.position.y, -0.45f * 1080 - 1);
    }
    run(particles, {}, size, 3000);
    float worst = 0.0f;
    for (const Firefly& f : particles) {
        worst = std::max(worst, glm::length(f.position - f.home));
    }
    EXPECT_LT(worst, 0.12f * 1080);
}

TEST(FireflySimulationTest, UnlockBurstsOutwardsFromTheCentre) {
    const glm::vec2 size(1920, 1080);
    std::vector<Firefly> calm = swarm_at(size);
    std::vector<Firefly> burst = calm;
    run(calm, {}, size, 10);
    // Both swarms start equal and differ only in unlock_age, so the gap between them after ten
    // steps is the burst alone.
    run(burst, {.unlock_age = 0.0f}, size, 10);
    const glm::vec2 centre = size * 0.5f;
    float outwards = 0.0f;
    for (std::size_t i = 0; i < calm.size(); ++i) {
        const glm::vec2 out = glm::normalize(calm[i].position - centre);
        outwards += glm::dot(burst[i].position - calm[i].position, out);
    }
    EXPECT_GT(outwards / float(calm.size()), 1.0f);

    // Past 1.6 s there is no burst.
    std::vector<Firefly> late = swarm_at(size);
    std::vector<Firefly> idle = late;
    run(late, {.unlock_age = 1.6f}, size, 10);
    run(idle, {}, size, 10);
    EXPECT_EQ(late, idle);
}

}  // namespace
}  // namespace drelvane
