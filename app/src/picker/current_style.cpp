/*
 * Keeps one style behind a mutex. Setter and getter both copy the whole style under the lock, so a
 * reader's copy is never half written and doesn't follow later changes.
 */
#include "picker/current_style.h"

#include <mutex>

namespace drelvane {

namespace {

struct StyleSlotState {
    std::mutex mutex;
    Style style = DARK_STYLE;
};

StyleSlotState& slot() {
    static StyleSlotState state;
    return state;
}

}  // namespace

void set_current_style(const Style& style) {
    StyleSlotState& s = slot();
    std::lock_guard lock(s.mutex);
    s.style = style;
}

Style current_style() {
    StyleSlotState& s = slot();
    std::lock_guard lock(s.mutex);
    return s.style;
}

}  // namespace drelvane
