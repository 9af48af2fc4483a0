#pragma once

// The Fireflies particles as plain data and pure steps: placing and counting them for a node
// size, spawning one from thirteen draws, and advancing all of them one update. The widget
// feeds in the clock, the pointer and the random source, so every rule runs without a GPU.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace drelvane {

// One particle; positions in pixels from the node's visual top-left corner, of the sprite's
// top-left corner.
struct Firefly {
    glm::vec2 position{0.0f};
    glm::vec2 velocity{0.0f};
    glm::vec2 home{0.0f};
    float size = 0.0f;       // pixels
    float speed = 0.0f;      // speed factor
    float phase = 0.0f;      // radians
    float frequency = 0.0f;  // twinkle, radians per second
    glm::vec3 colour{0.0f};
    float orbit_radius = 0.0f;  // times the node's short side
    float orbit_speed = 0.0f;
    float direction = 1.0f;  // +1 or -1: the sense it circles a held pointer in

    bool operator==(const Firefly&) const = default;
};
static_assert(sizeof(Firefly) == 64 && std::is_trivially_copyable_v<Firefly>);

// One drawn sprite (instance binding, 32 bytes): window x, y of its top-left corner, size,
// intensity; then its colour with the twinkle applied, alpha 1.
struct FireflyInstance {
    glm::vec4 placement{0.0f};
    glm::vec4 colour{0.0f};
};
static_assert(sizeof(FireflyInstance) == 32 && std::is_trivially_copyable_v<FireflyInstance>);

inline constexpr glm::vec3 kAmber{1.0f, 0.72f, 0.22f};
inline constexpr glm::vec3 kLime{0.78f, 1.0f, 0.42f};

// A uniform source of 32-bit values (xorshift32; a zero seed is replaced, it would stay zero).
struct FireflyRandom {
    std::uint32_t state;

    explicit FireflyRandom(std::uint32_t seed) : state(seed != 0 ? seed : 0x2545F491u) {}
    std::uint32_t next();
};

// A draw in [0, 1): the top 23 bits as the fraction of a float in [1, 2), minus 1.
float unit_draw(std::uint32_t bits);
// The top 24 bits as a fraction in [0, 1), for the colour and direction tests.
float fine_draw(std::uint32_t bits);

// The generator of the calling thread, seeded once per thread.
FireflyRandom& thread_firefly_random();

// 8 per 0.003 of the layout's long side in pixels, rounded, and never under 64.
std::size_t firefly_count(glm::vec2 layout_size);

// The sprite size unit in pixels for a node of visual size `size`.
float firefly_size_unit(glm::vec2 size);

// A new particle for a node of visual size `size` from thirteen raw draws, taken in this order:
// extent, brightness, home x, home y, colour, velocity x, y, speed, phase, twinkle frequency,
// orbit radius, orbit speed, direction.
Firefly firefly_from_draws(const std::array<std::uint32_t, 13>& draws, glm::vec2 size, float unit);

// The same from the next thirteen values of `random`.
Firefly spawn_firefly(FireflyRandom& random, glm::vec2 size, float unit);

// The particle list and the node size its positions were placed for.
struct FireflySwarm {
    std::vector<Firefly> particles;
    glm::vec2 last_size{0.0f};

    bool operator==(const FireflySwarm&) const = default;
};

// Brings the swarm to the count for `layout_size`: drops the surplus, spawns what is missing
// over the node of visual size `size`, or, at the right count, scales positions and homes to a
// new size. A node without area (an update before the first viewport) changes nothing, so no
// particle is spawned into, squeezed into or scaled out of a corner.
void fit_swarm(FireflySwarm& swarm, glm::vec2 size, glm::vec2 layout_size, FireflyRandom& random);

// About 1 per sixtieth of a second of `elapsed` seconds, at most 3, times the time scale.
float firefly_step_factor(float time_scale, double elapsed);

// What one update of the swarm reads.
struct FireflyFrame {
    float k = 0.0f;             // step factor
    glm::vec2 pointer{0.0f};    // pixels from the node's visual top-left corner
    float press = 0.0f;         // raw press energy
    float unlock_age = 100.0f;  // seconds
    float time = 0.0f;          // animation time
};

// Advances every particle one update over a node of visual size `size` and returns the
// sprites, placed from the node's visual top-left corner `origin` in the window.
std::vector<FireflyInstance> step_swarm(std::vector<Firefly>& particles, const FireflyFrame& frame,
                                        glm::vec2 origin, glm::vec2 size);

}  // namespace drelvane
