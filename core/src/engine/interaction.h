#pragma once

#include <glm/vec2.hpp>

#include <array>
#include <cstddef>
#include <cstdint>

namespace core::engine {

// Phase numbers as they travel in pointer messages.
enum class PointerPhase : std::uint8_t { Down = 0, Move = 1, Up = 2, Cancel = 3 };

// Desktop presence states as they travel in presence messages.
enum class PresenceState : std::uint8_t { ScreenOff = 0, ScreenOn = 1, Locked = 2, Unlocked = 3 };

// Ages of 100 s stand for "long ago".
inline constexpr float kLongAgo = 100.0f;

struct Ripple {
    glm::vec2 position = glm::vec2(0.0f);
    float age = kLongAgo;   // seconds of animation time
    float strength = 0.0f;  // 0 with age 100: the slot is idle

    bool idle() const { return strength == 0.0f && age == kLongAgo; }
    bool operator==(const Ripple&) const = default;
};

// One scene's memory of the pointer and of the desktop's lock state, in coordinates of the
// scene's viewport (0..1). It lives inside its scene and is touched only under the scene's write
// lock. Ages count animation time, so they stand still with the time scale.
struct InteractionState {
    static constexpr std::size_t kRippleSlots = 8;

    glm::vec2 position = glm::vec2(0.5f);
    glm::vec2 velocity = glm::vec2(0.0f);  // viewport units per second, length at most 4
    std::array<Ripple, kRippleSlots> ripple_slots{};
    std::uint64_t next_ripple = 0;  // ring index of the slot written next
    glm::vec2 last_position = glm::vec2(0.5f);
    float press = 0.0f;            // 0..1
    float since_press = kLongAgo;  // since the pointer was last active
    float hold_time = 0.0f;
    float unlocked = 1.0f;  // 1 while unlocked, 0 after a lock or screen-off
    float unlock_age = kLongAgo;
    float lock_age = kLongAgo;
    float wake_age = kLongAgo;  // since screen-on, the last unlock or unlock pulse
    bool pressed = false;

    // Ignored while touch animation is off or motion is not allowed. Coordinates are clamped to
    // [0, 1]; an unknown phase is ignored.
    void on_pointer(PointerPhase phase, float x, float y, float weight);
    // Ignored while unlock animation is off or motion is not allowed; an unknown state is ignored.
    void on_presence(PresenceState state);
    // Starts the unlock pulse under the same condition as on_presence.
    void trigger_unlock_pulse();
    // One fixed update step of dt seconds, scaled by the time scale and capped at 0.1 s. With
    // motion not allowed the whole state returns to its initial values.
    void step(float dt);

    std::array<Ripple, kRippleSlots> ripples() const { return ripple_slots; }

    bool operator==(const InteractionState&) const = default;

  private:
    void write_ripple(glm::vec2 at, float strength);
};

}  // namespace core::engine
