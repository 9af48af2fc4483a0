/*
 * Drives InteractionState with pointer events, presence changes and time steps, and checks the
 * values it keeps for touch ripples, press, velocity and the lock, unlock and wake ages. Events
 * set values at once; step then ages and fades them, so the tests send events first and step
 * afterwards. The process-wide animation flags and time scale decide whether events are taken at
 * all, and the time scale also governs how far a step advances.
 */
#include "engine/interaction.h"

#include "engine/engine_settings.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>

namespace core::engine {
namespace {

// The flags and the time scale are process-wide; every test starts from the defaults and
// leaves them behind.
class InteractionTest : public testing::Test {
  protected:
    void SetUp() override { restore(); }
    void TearDown() override { restore(); }
    static void restore() {
        set_touch_animation(true);
        set_unlock_animation(true);
        set_time_scale(1.0f);
    }

    // gtest builds a new fixture for each test, so this starts out default; only the process-wide
    // settings need restoring.
    InteractionState s;
};

TEST_F(InteractionTest, DownWritesFullStrengthRippleAtClampedPosition) {
    // The last argument is 0 here and the ripple still gets strength 1: it has no say in a press,
    // only in trail ripples.
    s.on_pointer(PointerPhase::Down, 1.5f, 0.25f, 0.0f);
    EXPECT_TRUE(s.pressed);
    EXPECT_EQ(s.position, glm::vec2(1.0f, 0.25f));
    EXPECT_EQ(s.last_position, s.position);
    EXPECT_EQ(s.press, 1.0f);
    EXPECT_EQ(s.since_press, 0.0f);
    EXPECT_EQ(s.next_ripple, 1u);
    EXPECT_EQ(s.ripples()[0], (Ripple{{1.0f, 0.25f}, 0.0f, 1.0f}));
    EXPECT_TRUE(s.ripples()[1].idle());
}

TEST_F(InteractionTest, NineDownsWrapTheRing) {
    // The ring has eight slots: after nine writes next_ripple is 9 mod 8 = 1, and slot 7 still
    // holds the eighth press.
    for (int i = 0; i < 9; ++i) {
        s.on_pointer(PointerPhase::Down, 0.1f * static_cast<float>(i), 0.0f, 1.0f);
    }
    EXPECT_EQ(s.next_ripple, 1u);
    EXPECT_NEAR(s.ripples()[0].position.x, 0.8f, 1e-6f);  // the ninth overwrote slot 0
    EXPECT_NEAR(s.ripples()[7].position.x, 0.7f, 1e-6f);
}

TEST_F(InteractionTest, PointerIgnoredWithoutTouchAnimationOrMotion) {
    set_touch_animation(false);
    s.on_pointer(PointerPhase::Down, 0.2f, 0.2f, 1.0f);
    EXPECT_EQ(s, InteractionState{});

    set_touch_animation(true);
    set_time_scale(0.0f);
    s.on_pointer(PointerPhase::Down, 0.2f, 0.2f, 1.0f);
    EXPECT_EQ(s, InteractionState{});
}

TEST_F(InteractionTest, MoveWritesTrailRippleOnlyForLongSteps) {
    s.on_pointer(PointerPhase::Down, 0.5f, 0.5f, 1.0f);
    s.on_pointer(PointerPhase::Move, 0.53f, 0.5f, 1.0f);
    EXPECT_EQ(s.position, glm::vec2(0.53f, 0.5f));
    // No timestamp is passed in; a move counts as 1/60 s, so 0.03 gives 0.03 * 60 = 1.8 per
    // second.
    EXPECT_NEAR(s.velocity.x, 1.8f, 1e-4f);
    EXPECT_EQ(s.next_ripple, 1u);  // 0.03 writes nothing

    // A step of 0.04 is long enough for a trail ripple. Its strength follows the last argument:
    // 0.95 at 1, and 0.65 at 0 in the move below.
    s.on_pointer(PointerPhase::Move, 0.57f, 0.5f, 1.0f);
    EXPECT_EQ(s.next_ripple, 2u);
    EXPECT_NEAR(s.ripples()[1].strength, 0.95f, 1e-6f);
    EXPECT_EQ(s.ripples()[1].age, 0.0f);

    s.on_pointer(PointerPhase::Move, 0.62f, 0.5f, 0.0f);
    EXPECT_NEAR(s.ripples()[2].strength, 0.65f, 1e-6f);
}

TEST_F(InteractionTest, FastMoveCapsVelocityAtFour) {
    s.on_pointer(PointerPhase::Down, 0.0f, 0.5f, 1.0f);
    // Uncapped this would be 0.5 * 60 = 30. The cap applies to the length of the vector.
    s.on_pointer(PointerPhase::Move, 0.5f, 0.5f, 1.0f);
    EXPECT_NEAR(glm::length(s.velocity), 4.0f, 1e-5f);
    EXPECT_NEAR(s.velocity.y, 0.0f, 1e-6f);
}

TEST_F(InteractionTest, UpAndCancelKeepAPressFloor) {
    s.on_pointer(PointerPhase::Down, 0.5f, 0.5f, 1.0f);
    s.on_pointer(PointerPhase::Move, 0.52f, 0.5f, 1.0f);
    s.on_pointer(PointerPhase::Up, 0.6f, 0.4f, 1.0f);
    EXPECT_FALSE(s.pressed);
    EXPECT_EQ(s.position, glm::vec2(0.6f, 0.4f));
    // Up keeps 35 % of the velocity of the last move, 0.02 * 60 = 1.2. Its own jump to 0.6 moves
    // the position but adds no velocity.
    EXPECT_NEAR(s.velocity.x, 1.2f * 0.35f, 1e-5f);
    EXPECT_EQ(s.press, 1.0f);

    // Lowered by hand to reach the floor: Up raises press to at least 0.45, Cancel to at least
    // 0.25, and a higher value such as the 1 above stays.
    s.press = 0.1f;
    s.on_pointer(PointerPhase::Up, 0.6f, 0.4f, 1.0f);
    EXPECT_EQ(s.press, 0.45f);

    s.press = 0.1f;
    s.velocity = {1, 1};
    s.on_pointer(PointerPhase::Cancel, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(s.press, 0.25f);
    EXPECT_EQ(s.velocity, glm::vec2(0.0f));
    EXPECT_EQ(s.position, glm::vec2(0.6f, 0.4f));  // cancel leaves the position
}

TEST_F(InteractionTest, MalformedPointerInputStaysInRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    s.on_pointer(PointerPhase::Down, nan, 2.0f, nan);
    EXPECT_EQ(s.position, glm::vec2(0.0f, 1.0f));
    // The NaN in the last argument acts like 0, giving the weakest trail strength of 0.65.
    s.on_pointer(PointerPhase::Move, 0.5f, 1.0f, nan);
    EXPECT_NEAR(s.ripples()[1].strength, 0.65f, 1e-6f);
    const InteractionState before = s;
    s.on_pointer(static_cast<PointerPhase>(7), 0.1f, 0.1f, 1.0f);
    EXPECT_EQ(s, before);
}

TEST_F(InteractionTest, RipplesAgeFadeAndFreeTheirSlots) {
    s.on_pointer(PointerPhase::Down, 0.3f, 0.3f, 1.0f);
    s.on_pointer(PointerPhase::Up, 0.3f, 0.3f, 1.0f);
    s.step(0.05f);
    EXPECT_NEAR(s.ripples()[0].age, 0.05f, 1e-6f);
    EXPECT_NEAR(s.ripples()[0].strength, std::exp(-0.9f * 0.05f), 1e-6f);
    EXPECT_TRUE(s.ripples()[1].idle());  // idle slots do not age

    for (int i = 0; i < 62; ++i) {  // 3.15 s in total
        s.step(0.05f);
    }
    // Strength is about exp(-0.9 * 3.15) = 0.06 here, so the slot is freed by age and not because
    // the ripple has faded out. The position stays behind in the freed slot.
    EXPECT_GT(s.ripples()[0].strength, 0.0f);
    s.step(0.1f);  // past 3.2 s
    EXPECT_TRUE(s.ripples()[0].idle());
    EXPECT_EQ(s.ripples()[0].position, glm::vec2(0.3f));
}

TEST_F(InteractionTest, StepDecaysPressAndVelocityAndAgesEverything) {
    s.on_pointer(PointerPhase::Down, 0.5f, 0.5f, 1.0f);
    s.step(0.05f);
    EXPECT_EQ(s.press, 1.0f);  // held
    EXPECT_EQ(s.since_press, 0.0f);
    EXPECT_NEAR(s.hold_time, 0.05f, 1e-6f);

    s.on_pointer(PointerPhase::Up, 0.5f, 0.5f, 1.0f);
    s.velocity = {1, 0};
    s.step(0.05f);
    EXPECT_NEAR(s.press, std::exp(-2.4f * 0.05f), 1e-6f);
    EXPECT_NEAR(s.velocity.x, std::exp(-6.0f * 0.05f), 1e-6f);
    EXPECT_NEAR(s.since_press, 0.05f, 1e-6f);
    // Ages start at 100, which stands for long ago, and two steps of 0.05 s bring this one to
    // 100.1.
    EXPECT_NEAR(s.unlock_age, 100.1f, 1e-4f);

    for (int i = 0; i < 30; ++i) {  // 3 s after release the press is gone
        s.step(0.1f);
    }
    // Decay alone would leave about exp(-2.4 * 3.05) = 0.0007, so an exact 0 means that step cuts
    // off tiny values.
    EXPECT_EQ(s.press, 0.0f);
}

TEST_F(InteractionTest, StepScalesAndCapsItsLength) {
    s.step(1.0f);
    EXPECT_NEAR(s.lock_age, 100.1f, 1e-4f);  // capped at 0.1 s

    set_time_scale(0.5f);
    InteractionState t;
    t.step(0.1f);
    EXPECT_NEAR(t.wake_age, 100.05f, 1e-4f);

    const InteractionState before = t;
    t.step(-1.0f);
    // Infinity is dropped like a negative step, not capped to 0.1 s as the finite 1.0 is.
    t.step(std::numeric_limits<float>::infinity());
    EXPECT_EQ(t, before);
}

TEST_F(InteractionTest, NearZeroTimeScaleResetsState) {
    s.on_pointer(PointerPhase::Down, 0.2f, 0.7f, 1.0f);
    s.on_presence(PresenceState::Locked);
    set_time_scale(0.00005f);
    // A time scale this close to 0 does not freeze the state: step puts it back to the defaults,
    // including the press and the lock set above.
    s.step(0.016f);
    EXPECT_EQ(s, InteractionState{});
}

TEST_F(InteractionTest, PresenceDrivesTheUnlockPulse) {
    s.on_pointer(PointerPhase::Down, 0.5f, 0.5f, 1.0f);
    s.on_presence(PresenceState::Locked);
    EXPECT_EQ(s.unlocked, 0.0f);
    EXPECT_EQ(s.lock_age, 0.0f);
    EXPECT_EQ(s.unlock_age, 100.0f);
    EXPECT_EQ(s.press, 0.0f);
    EXPECT_FALSE(s.pressed);

    s.step(0.1f);
    s.on_presence(PresenceState::Unlocked);
    EXPECT_EQ(s.unlocked, 1.0f);
    EXPECT_EQ(s.unlock_age, 0.0f);
    EXPECT_EQ(s.lock_age, 100.0f);
    EXPECT_EQ(s.wake_age, 0.0f);

    s.step(0.1f);
    // Turning the screen on restarts the wake age only; the unlock pulse already running keeps its
    // age.
    s.on_presence(PresenceState::ScreenOn);
    EXPECT_EQ(s.wake_age, 0.0f);
    EXPECT_NEAR(s.unlock_age, 0.1f, 1e-6f);

    // Unlocking had set lock_age to 100, so the 0.1 checked at the end shows that ScreenOff
    // restarts it just as Locked does.
    s.on_presence(PresenceState::ScreenOff);
    EXPECT_EQ(s.unlocked, 0.0f);
    s.step(0.1f);
    s.trigger_unlock_pulse();
    EXPECT_EQ(s.unlocked, 1.0f);
    EXPECT_EQ(s.unlock_age, 0.0f);
    EXPECT_EQ(s.wake_age, 0.0f);
    EXPECT_NEAR(s.lock_age, 0.1f, 1e-6f);  // the pulse leaves the lock age
}

TEST_F(InteractionTest, PresenceIgnoredWithoutUnlockAnimationOrMotion) {
    set_unlock_animation(false);
    s.on_presence(PresenceState::Locked);
    s.trigger_unlock_pulse();
    EXPECT_EQ(s, InteractionState{});

    set_unlock_animation(true);
    set_time_scale(0.0f);
    s.on_presence(PresenceState::Unlocked);
    s.trigger_unlock_pulse();
    EXPECT_EQ(s, InteractionState{});
}

}  // namespace
}  // namespace core::engine
