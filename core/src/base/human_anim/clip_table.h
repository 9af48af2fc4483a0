#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace core::base {

struct HumanClip {
    std::string_view name;
    std::string_view description;
    float duration;  // loop length, seconds
};

inline constexpr std::array<HumanClip, 14> HUMAN_CLIPS{{
    {"rest", "unposed reference", 1.0f},
    {"idle", "breathing, weight shift, glances", 8.0f},
    {"walk", "walk cycle", 2.1052632f},
    {"run", "run cycle", 1.3333334f},
    {"jump", "crouch, take-off, flight, landing", 2.4f},
    {"wave", "raise arm, wave, smile", 4.5f},
    {"talk", "speech, brows, hand gesture", 6.0f},
    {"look", "eyes lead, head and torso follow", 6.0f},
    {"squat", "deep knee bend", 4.0f},
    {"stretch", "arms overhead, side bends, yawn", 6.0f},
    {"face", "smile, surprise, frown, kiss, sad, smirk", 12.0f},
    {"hands", "open, fist, point, thumbs up", 8.0f},
    {"toes", "toe extension and curl", 4.0f},
    {"jaw", "jaw open and close", 4.0f},
}};

// Exact, case-sensitive match against the table's names.
std::optional<std::size_t> clip_index(std::string_view name);

// The clip's loop length; 1.0 for a name not in the table.
float clip_duration(std::string_view name);

}  // namespace core::base
