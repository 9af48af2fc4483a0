/*
 * Turns a clip name and a time into one finished frame. The time is wrapped into the clip's
 * length, the matching recipe builds a pose, and the feet are grounded unless the recipe has
 * already done so. Gaze is copied through and blink becomes an eyelid position.
 */
#include "base/human_anim/animate_human.h"

#include <cmath>

#include "base/human_anim/clip_recipes.h"
#include "base/human_anim/clip_table.h"
#include "base/human_anim/skeleton.h"

namespace core::base {

using namespace human_anim;

namespace {

// Clip time in [0, d). A non-finite time plays the clip's start rather than poisoning every
// matrix downstream with NaN.
float clip_time(float time, float d) {
    if (!std::isfinite(time)) {
        return 0.0f;
    }
    // fmod keeps the sign of the time, so -1 s in a 4 s clip gives -1 and is moved to 3.
    float t = std::fmod(time, d);
    if (t < 0.0f) {
        t += std::abs(d);
    }
    // Adding d to a tiny negative can round up to d itself, which must wrap to the start.
    return t < d ? t : 0.0f;
}

ClipOutput run_recipe(const HumanProportions& p, std::string_view name, float t) {
    if (name == "idle")
        return idle_clip(p, t);
    if (name == "walk")
        return gait_clip(p, t, false);
    if (name == "run")
        return gait_clip(p, t, true);
    if (name == "jump")
        return jump_clip(p, t);
    if (name == "wave")
        return wave_clip(p, t);
    if (name == "talk")
        return talk_clip(p, t);
    if (name == "look")
        return look_clip(p, t);
    if (name == "squat")
        return squat_clip(p, t);
    if (name == "stretch")
        return stretch_clip(p, t);
    if (name == "face")
        return face_clip(p, t);
    if (name == "hands")
        return hands_clip(p, t);
    if (name == "toes")
        return toes_clip(p, t);
    if (name == "jaw")
        return jaw_clip(p, t);
    return rest_clip(p);
}

}  // namespace

HumanAnimFrame animate_human(const HumanProportions& p, std::string_view name, float time) {
    const float t = clip_time(time, clip_duration(name));
    ClipOutput out = run_recipe(p, name, t);
    if (!out.grounded) {
        // The breathing bob is already in the pose; only the feet's correction is added.
        out.pose.vertical_offset += ground_offset(p, out.pose);
    }
    HumanAnimFrame frame;
    frame.pose = out.pose;
    frame.gaze_yaw = out.gaze_yaw;
    frame.gaze_pitch = out.gaze_pitch;
    // Maps blink 0 to the resting lid and 1 to closed: a rest of 0.2 with blink 0.5 gives 0.6.
    frame.eyelid = p.eyelid_rest + (1.0f - p.eyelid_rest) * out.blink;
    return frame;
}

}  // namespace core::base
