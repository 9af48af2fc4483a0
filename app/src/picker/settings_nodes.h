#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace drelvane {

// The slider numbers the registries and the message handler use.
inline constexpr std::uint8_t kMotionSlider = 0;
inline constexpr std::uint8_t kRenderScaleSlider = 1;
inline constexpr std::uint8_t kNoSlider = 2;

// The nodes of one slider of the settings page; `area` takes the drags.
struct SliderNodes {
    std::uint64_t area = 0;
    std::uint64_t fill = 0;
    std::uint64_t knob = 0;
    std::uint64_t value_text = 0;

    bool operator==(const SliderNodes&) const = default;
};

// One button of a choice row: `option` is its place in the row, `setting` the row's setting
// (0 theme, 1 frame rate, 2 resolution, 3 battery saver, 4 auto-cycle, 5 unlock and 6 touch
// animation).
struct OptionButton {
    std::uint64_t button = 0;
    std::uint64_t text = 0;
    std::uint64_t option = 0;
    std::uint8_t setting = 0;

    bool operator==(const OptionButton&) const = default;
};

// The Render Scale row and the rows below it with their grid index while it is shown, so that
// hiding it can close the gap.
struct RenderScaleRows {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> rows;  // (row node, grid index)
    std::uint64_t render_scale_row = 0;

    bool operator==(const RenderScaleRows&) const = default;
};

// Where a tile preview may draw: cut to `clip`, never over `excluded`.
struct PreviewAnchorNodes {
    std::uint64_t clip = 0;
    std::uint64_t excluded = 0;

    bool operator==(const PreviewAnchorNodes&) const = default;
};

// The settings page's preview box and the title bar it must stay below.
struct SettingsPreviewNodes {
    std::uint64_t preview_box = 0;
    std::uint64_t title_bar = 0;

    bool operator==(const SettingsPreviewNodes&) const = default;
};

}  // namespace drelvane
