/*
 * Fills, rescales and advances a swarm of drifting sprites, then gives back one drawable instance
 * per particle. fit_swarm fills the list, so step_swarm has nothing to move until that has run for
 * a node with area; firefly_step_factor supplies the k that ties motion to elapsed time. Position
 * and velocity persist in the particles between updates, while the instances are built afresh. The
 * random generator is the sole state held here, one per thread.
 */
#include "scenes/firefly_simulation.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace drelvane {

namespace {

constexpr float kTau = 6.28318530718f;

}  // namespace

// Each shift and xor can be undone, so a non-zero state never becomes zero, the one value the
// generator could not leave.
std::uint32_t FireflyRandom::next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// 0x3F800000 is the bit pattern of 1.0f, and the shifted draw fills its fraction bits: 0x80000000
// makes 1.5 and so returns 0.5.
float unit_draw(std::uint32_t bits) {
    return std::bit_cast<float>(0x3F800000u | (bits >> 9)) - 1.0f;
}

// A float holds 24-bit integers exactly, so even the largest draw stays below 1 instead of
// rounding up to it.
float fine_draw(std::uint32_t bits) {
    return float(bits >> 8) / 16777216.0f;
}

FireflyRandom& thread_firefly_random() {
    thread_local FireflyRandom random(std::random_device{}());
    return random;
}

std::size_t firefly_count(glm::vec2 layout_size) {
    const float scaled = std::round(std::max(layout_size.x, layout_size.y) * 0.003f);
    std::size_t n = 0;
    // The cap comes before the cast because converting a float beyond the integer's range is
    // undefined. A NaN fails both tests and leaves n at 0.
    if (scaled >= float(std::numeric_limits<std::uint32_t>::max())) {
        n = std::numeric_limits<std::uint32_t>::max();
    } else if (scaled > 0.0f) {
        n = std::size_t(scaled);
    }
    // A long side of 4000 pixels gives 12 and so 96 particles; 1920 gives 6, which is lifted to 8
    // and so 64.
    return 8 * std::max<std::size_t>(n, 8);
}

float firefly_size_unit(glm::vec2 size) {
    return std::max(std::round(std::min(size.x, size.y) * 0.018f), 2.0f);
}

Firefly firefly_from_draws(const std::array<std::uint32_t, 13>& draws, glm::vec2 size, float unit) {
    const float r1 = unit_draw(draws[0]);
    const float r2 = unit_draw(draws[1]);
    const float r3 = unit_draw(draws[2]);
    const float r4 = unit_draw(draws[3]);
    const float r5 = fine_draw(draws[4]);
    const float r6 = unit_draw(draws[5]);
    const float r7 = unit_draw(draws[6]);
    const float r8 = unit_draw(draws[7]);
    const float r9 = unit_draw(draws[8]);
    const float r10 = unit_draw(draws[9]);
    const float r11 = unit_draw(draws[10]);
    const float r12 = unit_draw(draws[11]);
    const float r13 = fine_draw(draws[12]);

    const float extent = (r1 * 1.6f + 1.4f) * unit;
    const float a = r2 * 0.65f + 0.35f;
    Firefly f;
    f.home = {r3 * std::max(size.x - extent, 1.0f), r4 * std::max(size.y - extent, 1.0f)};
    f.colour = r5 > 0.45f ? kAmber : kLime;
    f.velocity = {r6 * 0.8f - 0.4f, r7 * 0.8f - 0.4f};
    // At least 0.35 * 0.45, about 0.16; step_swarm divides by it, so it must stay above zero.
    f.speed = a * (r8 * 0.5f + 0.45f);
    f.phase = r9 * kTau;
    f.frequency = r10 * 2.2f + 1.2f;
    // The square root spreads the radii evenly by area between 0.072 and 0.36; a plain draw would
    // crowd the inner rings.
    f.orbit_radius = std::sqrt(r11 * 0.96f + 0.04f) * 0.36f;
    f.orbit_speed = r12 * 0.0045f + 0.0045f;
    f.direction = r13 > 0.18f ? 1.0f : -1.0f;
    f.size = a * extent;
    f.position = f.home;
    return f;
}

Firefly spawn_firefly(FireflyRandom& random, glm::vec2 size, float unit) {
    std::array<std::uint32_t, 13> draws{};
    for (std::uint32_t& d : draws) {
        d = random.next();
    }
    return firefly_from_draws(draws, size, unit);
}

void fit_swarm(FireflySwarm& swarm, glm::vec2 size, glm::vec2 layout_size, FireflyRandom& random) {
    const std::size_t count = firefly_count(layout_size);
    const bool has_area = size.x > 1.0f && size.y > 1.0f;
    if (swarm.particles.size() == count) {
        if (swarm.last_size != size && has_area) {
            if (swarm.last_size.x > 1.0f && swarm.last_size.y > 1.0f) {
                const glm::vec2 scale = size / swarm.last_size;
                for (Firefly& f : swarm.particles) {
                    f.position *= scale;
                    f.home *= scale;
                }
            }
            swarm.last_size = size;
        }
    } else if (swarm.particles.size() > count) {
        // last_size stays as it was, so if the node changed size too, the next call, now at the
        // right count, still scales the survivors from the correct base.
        swarm.particles.resize(count);
    } else if (has_area) {
        swarm.last_size = size;
        const float unit = firefly_size_unit(size);
        while (swarm.particles.size() < count) {
            swarm.particles.push_back(spawn_firefly(random, size, unit));
        }
    }
}

// At time scale 1, a 2-second stall counts as 0.05 s and gives 3, so particles don't leap; a
// negative interval gives 0.
float firefly_step_factor(float time_scale, double elapsed) {
    return time_scale * float(std::min(std::max(elapsed, 0.0), 0.05)) * 60.0f;
}

std::vector<FireflyInstance> step_swarm(std::vector<Firefly>& particles, const FireflyFrame& frame,
                                        glm::vec2 origin, glm::vec2 size) {
    const float k = frame.k;
    const float pe = std::clamp(frame.press, 0.0f, 1.0f);
    const float burst = frame.unlock_age < 1.6f ? std::exp(-4.0f * frame.unlock_age) : 0.0f;
    const float t = frame.time;
    const float m = std::max(std::min(size.x, size.y), 1.0f);
    const glm::vec2 centre = size * 0.5f;
    const glm::vec2 pointer = frame.pointer;

    std::vector<FireflyInstance> instances;
    instances.reserve(particles.size());
    for (Firefly& f : particles) {
        const float s = f.size;
        const float q = f.speed;
        const float hs = s * 0.5f;
        glm::vec2& v = f.velocity;
        glm::vec2& x = f.position;

        v += 0.012f * k *
             glm::vec2(std::sin(0.7f * t + f.phase), std::cos(1.7f * f.phase + 0.53f * t));

        glm::vec2 to_home = f.home - x;
        const float home_distance = glm::length(to_home);
        if (home_distance > 0.3f * m) {
            to_home *= 0.3f * m / home_distance;
        }
        v += to_home * 0.0018f * (1.0f - pe) * k;

        if (pe > 0.0f) {
            const float radius = f.orbit_radius * m * (1.0f + 0.14f * std::sin(0.9f * t + f.phase));
            const glm::vec2 from_pointer = x + glm::vec2(hs) - pointer;
            const float d = std::max(glm::length(from_pointer), 1.0f);
            const glm::vec2 n = from_pointer / d;
            // Positive outside the orbit, which steers inwards: with m at 1000, 100 pixels too far
            // out asks for 3 pixels per unit of k, limited to 18 inwards and 6 outwards.
            const float radial = std::clamp((d - radius) * 0.03f, -0.006f * m, 0.018f * m);
            const glm::vec2 tangent(-n.y, n.x);
            // Dividing by q cancels the q in the position step below, so a particle's speed factor
            // does not alter its orbit speed.
            const glm::vec2 target = (f.orbit_speed * m * f.direction * tangent - radial * n) / q;
            // The exponential keeps the blend below 1 for a large k, so velocity does not
            // overshoot the target; k = 1 at full press blends in about 0.13.
            v += (target - v) * (1.0f - std::exp(-0.14f * k * pe));
        }

        if (burst > 0.0f) {
            const glm::vec2 out = x - centre;
            const float length = glm::length(out);
            if (std::isfinite(length) && length > 0.0f) {
                v += out / length * burst * 0.34f * k;
            }
        }

        const float stray = std::min(glm::length(f.home - x) / (0.12f * m), 1.0f);
        v *= std::exp(-k * (0.008f + 0.03f * stray));
        x += v * q * k;

        const float c = 0.004f * (1.0f - pe) * k;
        for (int axis = 0; axis < 2; ++axis) {
            const float limit = size[axis];
            if (x[axis] < hs) {
                v[axis] += (hs - x[axis]) * c;
            } else if (x[axis] > limit - hs) {
                v[axis] -= (x[axis] - (limit - hs)) * c;
            }
            // The soft push above vanishes at full press, so this clamp is what bounds the
            // position then.
            x[axis] = std::clamp(x[axis], -0.45f * m, limit + 0.45f * m);
        }

        const float twinkle = 0.5f + 0.5f * std::sin(f.phase + f.frequency * t);
        float glow = 0.22f + 0.78f * twinkle * twinkle;
        const glm::vec2 middle = x + glm::vec2(hs);
        if (frame.press > 0.0f) {
            const glm::vec2 off = middle - pointer;
            glow +=
                0.35f * frame.press * std::exp(-glm::dot(off, off) / ((0.35f * m) * (0.35f * m)));
        }
        // The fade reaches 0 once the middle is half a sprite outside, where nothing overlaps the
        // node; with hs at 10, 5 pixels out gives 0.5.
        const float outside =
            std::max({-middle.x, middle.x - size.x, -middle.y, middle.y - size.y, 0.0f});
        const float fade = 1.0f - outside / std::max(hs, 1.0f);
        const float intensity =
            std::clamp(fade, 0.0f, 1.0f) * std::clamp(glow + 0.45f * burst, 0.0f, 1.0f);
        instances.push_back({glm::vec4(origin + x, s, intensity),
                             glm::vec4(f.colour * (0.85f + 0.15f * twinkle), 1.0f)});
    }
    return instances;
}

}  // namespace drelvane
