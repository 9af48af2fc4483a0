#include "picker/picker_page.h"

namespace drelvane {

PickerPage build_picker_page(core::engine::Engine&, std::optional<SceneKind>) {
    return {};
}

void mark_active_scene(core::engine::Engine&, const std::vector<PickerTile>&, std::uint64_t,
                       std::optional<SceneKind>) {}

}  // namespace drelvane
