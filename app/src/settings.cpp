/*
 * Keeps the process-wide settings in one mutex-guarded slot and moves them between that slot, the
 * settings file and the engine. Loading goes from read_settings_file through parse_settings and
 * apply_line to store_settings, which replaces the slot and then pushes the values the engine
 * needs. Saving stores first and then writes the slot's contents as text. Parsing starts from the
 * defaults, so a key absent from a readable file ends up at its default, not at the value stored
 * before. The slider setters change the slot and the engine but leave the file alone.
 */
#include "settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <optional>

#include "decimal_number.h"
#include "engine/engine_settings.h"
#include "platform/io.h"
#include "platform/path_text.h"
#include "text_file.h"
#include "text_trim.h"
#include "util/log.h"
#include "util/utf8.h"

namespace drelvane {

namespace {

constexpr const char* kTarget = "drelvane::settings";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// A written line is under 30 bytes; these leave room for hand edits and comments, and keep a
// damaged or runaway file from costing more than a moment and a megabyte.
constexpr std::size_t kLineLimit = 4 * 1024;
constexpr std::size_t kReadLimit = 1024 * 1024;

// The mutex guards `settings`; outside code gets copies through current_settings and never a
// reference.
struct SettingsSlot {
    std::mutex mutex;
    Settings settings;
};

// Built on first use, with the default settings, so current_settings has an answer before anything
// is loaded.
SettingsSlot& slot() {
    static SettingsSlot instance;
    return instance;
}

// Non-finite numbers are refused here, so NaN never reaches a field.
std::optional<float> parse_finite(std::string_view value) {
    const auto number = parse_decimal_f32(value);
    if (!number || !std::isfinite(*number)) {
        return std::nullopt;
    }
    return number;
}

// A NaN would pass through std::clamp unchanged, so both callers check that the number is finite
// first.
float clamp_motion(float motion) {
    // + 0.0f turns -0 into 0, which the file would otherwise show as "-0.00".
    return std::clamp(motion, 0.0f, 2.0f) + 0.0f;
}

// The match is exact and case-sensitive; any other text, an empty value included, reads as false.
bool parse_bool(std::string_view value) {
    return value == "1" || value == "on" || value == "true";
}

std::string_view on_off(bool on) {
    return on ? "on" : "off";
}

// The words here and in the two functions below must stay among those apply_line accepts, or a
// saved choice would not be recognised on the next load. The return after each switch covers a
// value outside the enumerators and matches the default in Settings.
std::string_view theme_word(Theme theme) {
    switch (theme) {
        case Theme::Dark:
            return "dark";
        case Theme::Light:
            return "light";
        case Theme::System:
            return "system";
    }
    return "dark";
}

std::string_view frame_rate_word(FrameRate rate) {
    switch (rate) {
        case FrameRate::Auto:
            return "auto";
        case FrameRate::Thirty:
            return "30";
        case FrameRate::Sixty:
            return "60";
        case FrameRate::Unlimited:
            return "max";
    }
    return "auto";
}

std::string_view auto_cycle_word(AutoCycle cycle) {
    switch (cycle) {
        case AutoCycle::Off:
            return "off";
        case AutoCycle::FifteenMinutes:
            return "15m";
        case AutoCycle::OneHour:
            return "1h";
        case AutoCycle::SixHours:
            return "6h";
        case AutoCycle::OneDay:
            return "1d";
    }
    return "off";
}

// Looks a word up by exact comparison, so "Dark" does not match "dark"; the array length is
// deduced from the table.
template <class Enum, std::size_t N>
std::optional<Enum> word_value(std::string_view value,
                               const std::pair<std::string_view, Enum> (&words)[N]) {
    for (const auto& [word, result] : words) {
        if (value == word) {
            return result;
        }
    }
    return std::nullopt;
}

// Lines are applied in file order, so the last of several lines with the same key that holds a
// usable value decides. A key that matches no branch changes nothing.
void apply_line(Settings& s, std::string_view key, std::string_view value) {
    if (key == "theme") {
        static constexpr std::pair<std::string_view, Theme> kWords[] = {
            {"dark", Theme::Dark}, {"light", Theme::Light}, {"system", Theme::System}};
        s.theme = word_value(value, kWords).value_or(s.theme);
    } else if (key == "motion") {
        if (auto number = parse_finite(value)) {
            s.motion = clamp_motion(*number);
        }
    } else if (key == "frame_rate") {
        // Both "max" and "unlimited" are read, but frame_rate_word writes only "max", so the
        // longer word disappears at the next save.
        static constexpr std::pair<std::string_view, FrameRate> kWords[] = {
            {"auto", FrameRate::Auto},
            {"30", FrameRate::Thirty},
            {"60", FrameRate::Sixty},
            {"max", FrameRate::Unlimited},
            {"unlimited", FrameRate::Unlimited}};
        s.frame_rate = word_value(value, kWords).value_or(s.frame_rate);
    } else if (key == "resolution") {
        // Any word other than "auto" selects manual resolution, including the "manual" that
        // format_settings writes.
        s.resolution_auto = value == "auto";
    } else if (key == "render_scale") {
        if (auto number = parse_finite(value)) {
            s.render_scale = quantize_render_scale(*number);
        }
    } else if (key == "auto_cycle") {
        static constexpr std::pair<std::string_view, AutoCycle> kWords[] = {
            {"off", AutoCycle::Off},
            {"15m", AutoCycle::FifteenMinutes},
            {"1h", AutoCycle::OneHour},
            {"6h", AutoCycle::SixHours},
            {"1d", AutoCycle::OneDay}};
        s.auto_cycle = word_value(value, kWords).value_or(s.auto_cycle);
    } else if (key == "battery_saver") {
        s.battery_saver = parse_bool(value);
    } else if (key == "unlock_animation") {
        s.unlock_animation = parse_bool(value);
    } else if (key == "touch_animation") {
        s.touch_animation = parse_bool(value);
    } else if (key == "interactions") {
        // The older single switch for both animations.
        s.unlock_animation = s.touch_animation = parse_bool(value);
    }
}

// The shortest text that reads back as the same f32, with at least one decimal digit, and in
// exponent form outside [1e-4, 1e16).
std::string float_debug_text(float value) {
    char buffer[64];
    const float magnitude = std::fabs(value);
    // Zero has to be let in by name, since it lies below 1e-4 and would otherwise be printed with
    // an exponent.
    if (magnitude == 0.0f || (magnitude >= 1e-4f && magnitude < 1e16f)) {
        const auto end =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
        std::string text(buffer, end);
        // The shortest fixed form of a whole number has no point: 1 is printed as "1" and becomes
        // "1.0".
        if (text.find('.') == std::string::npos) {
            text += ".0";
        }
        return text;
    }
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    std::string text(buffer, end);
    // "1e-05" and "1.5e+16" read "1e-5" and "1.5e16".
    const std::size_t e = text.find('e');
    std::string exponent = text.substr(e + 1);
    const bool negative = exponent.front() == '-';
    // Strips the sign and leading zeros, "-05" becoming "5". A nonzero digit is always left for a
    // finite value, because exponent 0 falls in the fixed range above.
    exponent.erase(0, exponent.find_first_not_of("+-0"));
    return text.substr(0, e + 1) + (negative ? "-" : "") + exponent;
}

std::string_view bool_text(bool value) {
    return value ? "true" : "false";
}

// None when the file cannot be read at all (missing, not a regular file) or is empty.
std::optional<Settings> read_settings_file(const std::filesystem::path& path) {
    // Read line by line: a line that cannot be ours costs that line, not the settings around
    // it, which the next save would otherwise overwrite with the defaults.
    auto read = read_text_lines(path, kLineLimit, kReadLimit);
    if (!read.ok()) {
        return std::nullopt;
    }
    const TextLines& file = *read;
    if (file.lines.empty() && file.long_lines.empty() && !file.cut) {
        // Nothing in it: this program never writes such a file, but a save by delete and
        // create shows one for a moment.
        return std::nullopt;
    }
    if (!file.long_lines.empty()) {
        KLOG_WARN(kTarget, "Ignored {} {} of {} longer than {} bytes (line {})",
                  file.long_lines.size(), file.long_lines.size() == 1 ? "line" : "lines",
                  core::platform::path_to_utf8(path), kLineLimit, file.long_lines.front());
    }
    if (file.cut) {
        KLOG_WARN(kTarget, "Read only the first {} bytes of {}; the rest is ignored", kReadLimit,
                  core::platform::path_to_utf8(path));
    }
    // read_text_lines removed the line feeds, so they are put back for parse_settings to split on.
    // A byte-order mark is still at the front of the first line and is removed there.
    std::string text;
    for (const std::string& line : file.lines) {
        text += line;
        text += '\n';
    }
    return parse_settings(text);
}

}  // namespace

float quantize_render_scale(float scale) {
    // NaN would survive both the clamp and the rounding, so it is given full scale here;
    // infinities are handled by the clamp.
    if (std::isnan(scale)) {
        return 1.0f;
    }
    const float clamped = std::clamp(scale, 0.25f, 1.0f);
    // Counts whole steps and scales back: 0.63 / 0.05 is 12.6, rounds to 13 and gives 0.65. The
    // second clamp keeps float error in the product from leaving the range.
    return std::clamp(std::round(clamped / 0.05f) * 0.05f, 0.25f, 1.0f);
}

Settings parse_settings(std::string_view text) {
    Settings settings;
    // Some editors on Windows start the file with a byte-order mark.
    if (text.starts_with(kUtf8Bom)) {
        text.remove_prefix(kUtf8Bom.size());
    }
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Moves past the line feed before the line is examined, so each `continue` below still
        // makes progress. A last line without a line feed empties the text and ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // A damaged line costs that line only, not every setting after it.
        if (!core::util::is_valid_utf8(line)) {
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        // Splits at the first '=', so a value may contain more of them. A commented-out "#
        // theme=light" needs no special case: its key is "# theme", which apply_line does not
        // know.
        apply_line(settings, trim_white_space(line.substr(0, equals)),
                   trim_white_space(line.substr(equals + 1)));
    }
    return settings;
}

// Two decimals are enough for the 0.05 steps of render_scale, but motion is rounded: 1.234 is
// written as 1.23, while the stored copy keeps 1.234 until the file is next read.
std::string format_settings(const Settings& s) {
    return fmt::format(
        "theme={}\nmotion={:.2f}\nframe_rate={}\nresolution={}\nrender_scale={:.2f}\n"
        "battery_saver={}\nauto_cycle={}\nunlock_animation={}\ntouch_animation={}\n",
        theme_word(s.theme), s.motion, frame_rate_word(s.frame_rate),
        s.resolution_auto ? "auto" : "manual", s.render_scale, on_off(s.battery_saver),
        auto_cycle_word(s.auto_cycle), on_off(s.unlock_animation), on_off(s.touch_animation));
}

std::filesystem::path settings_path() {
    return core::platform::data_dir() / "settings.txt";
}

Settings load_settings() {
    return load_settings(settings_path());
}

Settings load_settings(const std::filesystem::path& path) {
    // A file missing or unreadable for a moment (saved by delete and create, a folder in its
    // place) says nothing about the settings: taken for the defaults, the next save would
    // write those over the user's.
    store_settings(read_settings_file(path).value_or(current_settings()));
    // Returns the slot rather than the parsed value. When the read failed, the old settings were
    // stored again, which also pushed them into the engine once more.
    return current_settings();
}

void save_settings(const Settings& settings) {
    save_settings(settings, settings_path());
}

void save_settings(const Settings& settings, const std::filesystem::path& path) {
    store_settings(settings);
    // Formats the stored copy, not the argument, because store_settings may have replaced a motion
    // or render scale that was not finite.
    auto written = replace_file_text(path, format_settings(current_settings()));
    if (!written.ok()) {
        KLOG_ERROR(kTarget, "Failed to save settings: {}", written.error().description());
    }
}

Settings save_settings_change(const std::function<void(Settings&)>& change) {
    return save_settings_change(change, settings_path());
}

Settings save_settings_change(const std::function<void(Settings&)>& change,
                              const std::filesystem::path& path) {
    Settings settings = read_settings_file(path).value_or(current_settings());
    // Runs without the mutex held, so it may call current_settings. It must keep values in range
    // itself: store_settings replaces numbers that are not finite but does not clamp.
    change(settings);
    save_settings(settings, path);
    return current_settings();
}

void store_settings(const Settings& settings) {
    Settings stored = settings;
    {
        // The old values are read directly through `s`, as current_settings would lock the same
        // non-recursive mutex again. The block ends before the engine calls, so those run
        // unlocked.
        SettingsSlot& s = slot();
        std::lock_guard lock(s.mutex);
        if (!std::isfinite(stored.motion)) {
            stored.motion = s.settings.motion;
        }
        if (!std::isfinite(stored.render_scale)) {
            stored.render_scale = s.settings.render_scale;
        }
        s.settings = stored;
    }
    core::engine::set_time_scale(stored.motion);
    core::engine::set_resolution_auto(stored.resolution_auto);
    // The divider is the inverse of the scale, 0.5 giving 2. In automatic mode it is left as it
    // was.
    if (!stored.resolution_auto) {
        core::engine::set_resolution_divider(1.0f / stored.render_scale);
    }
    core::engine::set_touch_animation(stored.touch_animation);
    core::engine::set_unlock_animation(stored.unlock_animation);
}

Settings current_settings() {
    SettingsSlot& s = slot();
    std::lock_guard lock(s.mutex);
    return s.settings;
}

void set_render_scale_setting(float scale) {
    if (!std::isfinite(scale)) {
        return;
    }
    // The change lives only in the slot: a later load_settings or save_settings_change that can
    // read the file replaces it with the file's value, so the `change` that ends a drag has to set
    // the scale again.
    Settings settings = current_settings();
    settings.render_scale = quantize_render_scale(scale);
    // Without this, store_settings would skip the divider and the new scale would have no effect.
    settings.resolution_auto = false;
    store_settings(settings);
}

void set_motion_setting(float motion) {
    if (!std::isfinite(motion)) {
        return;
    }
    Settings settings = current_settings();
    settings.motion = clamp_motion(motion);
    store_settings(settings);
}

bool touch_animation_active() {
    // One copy serves both tests, so the flag and the motion come from the same stored state.
    const Settings settings = current_settings();
    return settings.touch_animation && settings.motion > core::engine::kMotionThreshold;
}

bool unlock_animation_active() {
    const Settings settings = current_settings();
    return settings.unlock_animation && settings.motion > core::engine::kMotionThreshold;
}

// These names follow the enumerators and are for the log; the words in the file come from
// theme_word and its siblings and can differ, as "30" and "Thirty" do.
std::string_view debug_name(Theme theme) {
    switch (theme) {
        case Theme::Dark:
            return "Dark";
        case Theme::Light:
            return "Light";
        case Theme::System:
            return "System";
    }
    return "Dark";
}

std::string_view debug_name(FrameRate rate) {
    switch (rate) {
        case FrameRate::Auto:
            return "Auto";
        case FrameRate::Thirty:
            return "Thirty";
        case FrameRate::Sixty:
            return "Sixty";
        case FrameRate::Unlimited:
            return "Unlimited";
    }
    return "Auto";
}

std::string_view debug_name(AutoCycle cycle) {
    switch (cycle) {
        case AutoCycle::Off:
            return "Off";
        case AutoCycle::FifteenMinutes:
            return "FifteenMinutes";
        case AutoCycle::OneHour:
            return "OneHour";
        case AutoCycle::SixHours:
            return "SixHours";
        case AutoCycle::OneDay:
            return "OneDay";
    }
    return "Off";
}

std::string debug_text(const Settings& s) {
    return fmt::format(
        "Settings {{ theme: {}, motion: {}, frame_rate: {}, resolution_auto: {}, render_scale: "
        "{}, battery_saver: {}, auto_cycle: {}, unlock_animation: {}, touch_animation: {} }}",
        debug_name(s.theme), float_debug_text(s.motion), debug_name(s.frame_rate),
        bool_text(s.resolution_auto), float_debug_text(s.render_scale), bool_text(s.battery_saver),
        debug_name(s.auto_cycle), bool_text(s.unlock_animation), bool_text(s.touch_animation));
}

}  // namespace drelvane
