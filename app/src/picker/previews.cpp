#include "picker/previews.h"

namespace drelvane {

bool update_tile_previews(core::engine::Engine&, const PickerState&, LivePreviews&, bool) {
    return false;
}

bool update_settings_preview(core::engine::Engine&, const PickerState&, PreviewSlot&) {
    return false;
}

bool update_preview_page_preview(core::engine::Engine&, const PickerState&, PreviewSlot&, bool) {
    return false;
}

bool picker_is_scrolling(core::engine::Engine&, std::uint64_t) {
    return false;
}

}  // namespace drelvane
