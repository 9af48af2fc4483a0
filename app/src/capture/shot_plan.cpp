/*
 * Turns the capture options into a list of shot sets and gives each shot its file name.
 * screenshot_plan picks directory, size, naming and shots by mode; shot_file_name then builds a
 * name from the set's naming fields and the shot's number, with ui_shot_name supplying the last
 * part. Scenes are referred to by picker position throughout, so the picker's order decides both
 * which scene a number means and how its file is called.
 */
#include "capture/shot_plan.h"

#include <fmt/format.h>

#include "platform/path_text.h"
#include "scenes/scene_kind.h"

namespace drelvane::capture {

namespace {

// Changes ASCII letters only, so file names do not depend on the locale.
std::string lower(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

std::vector<Shot> scene_shots(std::uint64_t count) {
    std::vector<Shot> shots;
    for (std::uint64_t position = 0; position < count; ++position) {
        shots.push_back({ShotKind::Scene, position});
    }
    return shots;
}

}  // namespace

std::string ui_shot_name(const Shot& shot) {
    switch (shot.kind) {
        case ShotKind::Grid:
            return "grid";
        case ShotKind::GridScrolled:
            return "grid-scrolled";
        case ShotKind::Settings:
            return "settings";
        case ShotKind::Scene:
        case ShotKind::PreviewPage:
            break;
    }
    // Keeps the index into picker_order() in range; such a value gets a name made of its number.
    if (shot.value >= kSceneCount) {
        return fmt::format("scene{}", shot.value);  // no plan makes one
    }
    return lower(debug_name(picker_order()[static_cast<std::size_t>(shot.value)]));
}

// A fixed name ignores the number, so it suits a set of one shot; with more, the files would
// replace each other. Otherwise the number is padded to two digits: shot 3 of the "phone" set
// starts with "phone_03_".
std::string shot_file_name(const ShotSet& set, std::size_t number) {
    if (set.fixed_name) {
        return fmt::format("{}.png", *set.fixed_name);
    }
    // Numbers start at 1. Both 0, which wraps to a huge index, and a number past the end make at()
    // throw.
    const Shot& shot = set.shots.at(number - 1);
    if (set.prefix) {
        return fmt::format("{}_{:02}_{}.png", *set.prefix, number, ui_shot_name(shot));
    }
    return fmt::format("{:02}_{}.png", number, ui_shot_name(shot));
}

std::filesystem::path shot_path(const std::filesystem::path& dir, std::string_view file_name) {
    return dir / core::platform::path_from_utf8(file_name);
}

std::vector<ShotSet> screenshot_plan(const CaptureOptions& options) {
    const std::filesystem::path out = core::platform::path_from_utf8(options.output_dir);
    switch (options.mode) {
        case CaptureMode::Screenshots:
        case CaptureMode::Both: {
            ShotSet set{out / "screenshots",
                        std::nullopt,
                        std::nullopt,
                        {},
                        options.screenshot_size.width,
                        options.screenshot_size.height};
            if (options.only.empty()) {
                set.shots = scene_shots(kSceneCount);
            } else {
                // Files are numbered in the order of the options, not of the picker. A kind listed
                // twice gets two files, told apart by their numbers.
                for (SceneKind kind : options.only) {
                    set.shots.push_back({ShotKind::Scene, picker_position(kind)});
                }
            }
            return {set};
        }
        case CaptureMode::Play: {
            std::vector<ShotSet> sets{
                {out, "feature-graphic", std::nullopt, {{ShotKind::Grid, 0}}, 1024, 500}};
            const struct {
                const char* prefix;
                std::uint32_t width, height;
            } devices[] = {
                {"phone", 1080, 1920},
                {"tablet7", 1920, 1200},
                {"tablet10", 2560, 1600},
                {"desktop", 3840, 2160},
            };
            // All sets of this mode share one directory, so the prefix is what keeps the first
            // phone shot from replacing the first tablet shot. Four devices with picker positions
            // 0 to 7 each make 32 images, besides the one graphic.
            for (const auto& device : devices) {
                sets.push_back({out, std::nullopt, device.prefix, scene_shots(8), device.width,
                                device.height});
            }
            return sets;
        }
        case CaptureMode::UiScreens: {
            const struct {
                const char* name;
                std::uint32_t width, height;
            } screens[] = {
                {"phone", 1080, 1920},
                {"tablet", 1600, 2560},
                {"tablet10", 2160, 3840},
                {"landscape", 1920, 1080},
            };
            std::vector<ShotSet> sets;
            // Each screen has a directory of its own, so the same numbered names, such as
            // "01_grid.png", can occur in each without a prefix.
            for (const auto& screen : screens) {
                sets.push_back({out / "ui-screens" / screen.name,
                                std::nullopt,
                                std::nullopt,
                                {{ShotKind::Grid, 0},
                                 {ShotKind::GridScrolled, 0},
                                 {ShotKind::Settings, 0},
                                 {ShotKind::PreviewPage, 0}},
                                screen.width,
                                screen.height});
            }
            return sets;
        }
        case CaptureMode::Video:
            break;
    }
    // Reached for Video: an empty plan, with which the screenshot driver is done at its first
    // step.
    return {};
}

bool shots_without_alpha(CaptureMode mode) {
    return mode == CaptureMode::Play || mode == CaptureMode::UiScreens;
}

}  // namespace drelvane::capture
