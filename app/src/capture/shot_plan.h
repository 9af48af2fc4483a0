#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture_options.h"

namespace drelvane::capture {

enum class ShotKind : std::uint32_t {
    Grid = 0,          // the picker page
    GridScrolled = 1,  // the picker page with every scroll container at its end
    Settings = 2,      // the picker page with its settings page shown
    Scene = 3,         // one scene full-window
    PreviewPage = 4,   // the preview page of one scene
};

struct Shot {
    ShotKind kind = ShotKind::Grid;
    std::uint64_t value = 0;  // picker position, for Scene and PreviewPage

    bool operator==(const Shot&) const = default;
};

// Images rendered at one size into one directory.
struct ShotSet {
    std::filesystem::path dir;
    std::optional<std::string> fixed_name;  // the one file's name, without ".png"
    std::optional<std::string> prefix;      // before each file's number
    std::vector<Shot> shots;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// "grid", "grid-scrolled", "settings", or the scene's Debug name in lower case ("plasmaring").
std::string ui_shot_name(const Shot& shot);

// The file name of shot `number` (from 1) of the set: "feature-graphic.png",
// "phone_01_plasmaring.png", "01_grid.png".
std::string shot_file_name(const ShotSet& set, std::size_t number);

std::filesystem::path shot_path(const std::filesystem::path& dir, std::string_view file_name);

// The image sets of the options' mode, in the order they are rendered; none for Video.
std::vector<ShotSet> screenshot_plan(const CaptureOptions& options);

// The store pack and the reference screens are written as RGB without alpha.
bool shots_without_alpha(CaptureMode mode);

}  // namespace drelvane::capture
