/*
 * Scans the clip table in order and compares names; an unknown name gives no index, and a duration
 * of one second.
 */
#include "base/human_anim/clip_table.h"

namespace core::base {

std::optional<std::size_t> clip_index(std::string_view name) {
    for (std::size_t i = 0; i < HUMAN_CLIPS.size(); ++i) {
        if (HUMAN_CLIPS[i].name == name) {
            return i;
        }
    }
    return std::nullopt;
}

float clip_duration(std::string_view name) {
    const auto index = clip_index(name);
    return index ? HUMAN_CLIPS[*index].duration : 1.0f;
}

}  // namespace core::base
