#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace drelvane {

enum class Theme : std::uint8_t { Dark, Light, System };
enum class FrameRate : std::uint8_t { Auto, Thirty, Sixty, Unlimited };
enum class AutoCycle : std::uint8_t { Off, FifteenMinutes, OneHour, SixHours, OneDay };

// The user's settings. `motion` and `render_scale` are always finite.
struct Settings {
    Theme theme = Theme::Dark;
    float motion = 1.0f;  // animation speed, 0 to 2; 0 stops the animations
    FrameRate frame_rate = FrameRate::Auto;
    bool resolution_auto = true;
    float render_scale = 1.0f;  // 0.25 to 1 in steps of 0.05; used while resolution_auto is off
    bool battery_saver = false;
    AutoCycle auto_cycle = AutoCycle::Off;
    bool unlock_animation = true;
    bool touch_animation = true;

    bool operator==(const Settings&) const = default;
};

// The text of "settings.txt". Never fails: unknown keys, lines without '=', lines that are not
// UTF-8 and values that do not parse leave the fields as they were (a number that is not
// finite does not parse). A UTF-8 byte-order mark at the start is skipped.
Settings parse_settings(std::string_view text);
// The nine "key=value" lines of "settings.txt", each ended by a line feed.
std::string format_settings(const Settings& settings);

// Clamped to [0.25, 1] and rounded to the nearest step of 0.05.
float quantize_render_scale(float scale);

// "settings.txt" in the data directory.
std::filesystem::path settings_path();

// Reads and parses the file, stores the result and returns it; a file that cannot be read
// (missing, not a regular file, a read that fails) or is empty keeps the stored settings, the
// defaults until the first store. Only the first megabyte is read, and a line longer
// than any setting is left out; either is logged as a warning naming the file, and the lines
// around it still count. The file is never created here.
Settings load_settings();
Settings load_settings(const std::filesystem::path& path);
// Stores the settings, then replaces the file with them in one step, so a reader sees the old
// file or the new one. A failed write is logged and otherwise ignored.
void save_settings(const Settings& settings);
void save_settings(const Settings& settings, const std::filesystem::path& path);
// What the user changes in one step (a click, the end of a drag), made to the file as it
// reads now rather than to the process-wide copy, so that what a hand edit, a second picker or
// another tool wrote since is kept: reads the file (the process-wide copy when it cannot be
// read), applies `change`, then stores and saves the result as save_settings does and returns
// it.
Settings save_settings_change(const std::function<void(Settings&)>& change);
Settings save_settings_change(const std::function<void(Settings&)>& change,
                              const std::filesystem::path& path);

// Replaces the process-wide copy and pushes the time scale, the resolution mode, the divider
// (only for manual resolution) and the touch and unlock flags into the engine. A motion or
// render scale that is not finite keeps the stored one.
void store_settings(const Settings& settings);
Settings current_settings();

// While a slider is dragged; neither writes the file, and a value that is not finite is
// ignored.
void set_render_scale_setting(float scale);  // also switches to manual resolution
void set_motion_setting(float motion);

// The flag is on and motion is not stopped.
bool touch_animation_active();
bool unlock_animation_active();

std::string_view debug_name(Theme theme);
std::string_view debug_name(FrameRate rate);
std::string_view debug_name(AutoCycle cycle);
// The record as the log shows it: "Settings { theme: Dark, motion: 1.0, ... }".
std::string debug_text(const Settings& settings);

}  // namespace drelvane

template <>
struct fmt::formatter<drelvane::Settings> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(const drelvane::Settings& settings, Context& ctx) const {
        return fmt::formatter<std::string_view>::format(drelvane::debug_text(settings), ctx);
    }
};
