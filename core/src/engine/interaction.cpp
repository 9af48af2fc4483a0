/*
 * Keeps one scene's animated reaction to the pointer and to the desktop's lock state. Events write
 * the starting values, such as a full press, a fresh ripple or an age of zero, and step then ages
 * and fades them. Pointer and presence events are gated by separate settings, while a motion scale
 * at or below the threshold stops both and makes step clear the state.
 */
#include "engine/interaction.h"

#include "engine/engine_settings.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace core::engine {

namespace {

constexpr float kMaxSpeed = 4.0f;
constexpr float kTrailStep = 0.035f;
constexpr float kMaxStep = 0.1f;
constexpr float kFadeFloor = 0.002f;
constexpr float kRippleLifetime = 3.2f;

// Clamps to [0, 1]; a NaN from a malformed event lands on 0 instead of reaching the shaders.
float unit(float v) {
    // fmax returns its other argument when one is NaN, so the order of the two calls is what turns
    // NaN into 0.
    return std::fmin(std::fmax(v, 0.0f), 1.0f);
}

}  // namespace

// Writes round the ring, so a ninth ripple replaces the first even if that one is still fading.
void InteractionState::write_ripple(glm::vec2 at, float strength) {
    ripple_slots[next_ripple % kRippleSlots] = Ripple{at, 0.0f, strength};
    next_ripple = (next_ripple + 1) % kRippleSlots;
}

void InteractionState::on_pointer(PointerPhase phase, float x, float y, float weight) {
    if (!touch_animation_enabled() || !motion_allowed()) {
        return;
    }
    const glm::vec2 p(unit(x), unit(y));
    switch (phase) {
        case PointerPhase::Down:
            pressed = true;
            position = p;
            velocity = glm::vec2(0.0f);
            last_position = p;
            press = 1.0f;
            since_press = 0.0f;
            hold_time = 0.0f;
            write_ripple(p, 1.0f);
            break;
        case PointerPhase::Move: {
            position = p;
            pressed = true;
            const glm::vec2 delta = p - last_position;
            last_position = p;
            // Takes the distance since the last event as covered in a sixtieth of a second: a move
            // of 0.1 gives speed 6, which is scaled down to 4 with its direction kept.
            glm::vec2 v = 60.0f * delta;
            const float len2 = glm::dot(v, v);
            if (len2 > kMaxSpeed * kMaxSpeed) {
                v *= kMaxSpeed / std::sqrt(len2);
            }
            velocity = v;
            press = 1.0f;
            since_press = 0.0f;
            if (glm::length(delta) > kTrailStep) {
                // Heavier contact makes a stronger trail: weight 0 gives 0.65 and weight 1 gives
                // 0.95, both below the 1.0 of a press.
                write_ripple(p, unit(weight) * 0.3f + 0.65f);
            }
            break;
        }
        case PointerPhase::Up:
            pressed = false;
            position = p;
            velocity *= 0.35f;
            last_position = p;
            // Raises a faded press to a visible level but keeps a higher one, so a release right
            // after a press fades from 1.
            press = std::max(press, 0.45f);
            since_press = 0.0f;
            break;
        case PointerPhase::Cancel:
            pressed = false;
            press = std::max(press, 0.25f);
            since_press = 0.0f;
            velocity = glm::vec2(0.0f);
            break;
    }
}

void InteractionState::on_presence(PresenceState state) {
    if (!unlock_animation_enabled() || !motion_allowed()) {
        return;
    }
    // Locking also drops the press, so a pointer held at that moment does not stay pressed behind
    // the lock.
    switch (state) {
        case PresenceState::ScreenOff:
        case PresenceState::Locked:
            unlocked = 0.0f;
            unlock_age = kLongAgo;
            lock_age = 0.0f;
            press = 0.0f;
            pressed = false;
            velocity = glm::vec2(0.0f);
            break;
        case PresenceState::ScreenOn:
            wake_age = 0.0f;
            break;
        case PresenceState::Unlocked:
            unlocked = 1.0f;
            unlock_age = 0.0f;
            lock_age = kLongAgo;
            wake_age = 0.0f;
            break;
    }
}

// Unlike an Unlocked event, this leaves lock_age running.
void InteractionState::trigger_unlock_pulse() {
    if (!unlock_animation_enabled() || !motion_allowed()) {
        return;
    }
    unlocked = 1.0f;
    unlock_age = 0.0f;
    wake_age = 0.0f;
}

void InteractionState::step(float dt) {
    if (!motion_allowed()) {
        *this = InteractionState{};
        return;
    }
    float d = dt * time_scale();
    // Rejects zero, negative, NaN and infinite steps before they can reach the ages or the decay
    // factors.
    if (!(d > 0.0f) || !std::isfinite(d)) {
        return;
    }
    d = std::min(d, kMaxStep);

    since_press += d;
    if (pressed) {
        hold_time += d;
        press = 1.0f;
        since_press = 0.0f;
    } else {
        // Exponential decay makes the fade depend on elapsed time and not on the number of steps;
        // the floor ends it at an exact 0.
        press *= std::exp(-2.4f * d);
        if (press < kFadeFloor) {
            press = 0.0f;
        }
    }
    velocity *= std::exp(-6.0f * d);
    unlock_age += d;
    lock_age += d;
    wake_age += d;

    const float g = std::exp(-0.9f * d);
    for (Ripple& r : ripple_slots) {
        if (!(r.strength > 0.0f)) {
            continue;
        }
        r.age += d;
        r.strength *= g;
        // A ripple of strength 1 still has about 0.06 left after 3.2 s, so age ends it before the
        // floor does. Both fields return to their exact idle values because Ripple::idle compares
        // for equality.
        if (r.strength < kFadeFloor || r.age > kRippleLifetime) {
            r.age = kLongAgo;
            r.strength = 0.0f;
        }
    }
}

}  // namespace core::engine
