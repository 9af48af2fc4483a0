#pragma once

#include "base/human_anim/human_pose.h"
#include "base/human_anim/human_proportions.h"

// The per-clip recipes behind animate_human. Each takes the clip time t in [0, duration).
namespace core::base::human_anim {

struct ClipOutput {
    HumanPose pose;
    float gaze_yaw = 0.0f;
    float gaze_pitch = 0.0f;
    float blink = 0.0f;  // eyelid closure weight in [0, 1]
    // The recipe set `pose.vertical_offset` itself; otherwise the caller adds the breathing
    // bob's ground correction.
    bool grounded = false;
};

// A blink starting at t0: closes over 0.075 s, opens again by 0.24 s.
float blink(float t, float t0);
// Rises over wa from a, falls over wb from b.
float window(float t, float a, float wa, float b, float wb);

ClipOutput rest_clip(const HumanProportions& p);
ClipOutput gait_clip(const HumanProportions& p, float t, bool run);
ClipOutput idle_clip(const HumanProportions& p, float t);
ClipOutput jaw_clip(const HumanProportions& p, float t);
ClipOutput squat_clip(const HumanProportions& p, float t);
ClipOutput stretch_clip(const HumanProportions& p, float t);
ClipOutput face_clip(const HumanProportions& p, float t);
ClipOutput hands_clip(const HumanProportions& p, float t);
ClipOutput toes_clip(const HumanProportions& p, float t);
ClipOutput look_clip(const HumanProportions& p, float t);
ClipOutput wave_clip(const HumanProportions& p, float t);
ClipOutput talk_clip(const HumanProportions& p, float t);
ClipOutput jump_clip(const HumanProportions& p, float t);

// The jump's pose before its height: crouch, take-off, flight and landing.
HumanPose jump_pose(const HumanProportions& p, float t);

}  // namespace core::base::human_anim
