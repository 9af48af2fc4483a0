/*
 * Turns command-line arguments into capture options, or into texts and an exit code that end the
 * process. The walk moves one index over the arguments and gathers its result in a single outcome,
 * printing nothing, so read_capture_args can be called without side effects; parse_capture_args
 * does the printing and exiting. A failure sets the exit code, which stops the walk and withholds
 * the options. A value that does not parse as a number is milder: it leaves a message and the
 * option keeps its current value.
 */
#include "capture/capture_args.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "capture/capture_usage.h"
#include "decimal_number.h"
#include "text_trim.h"
#include "util/saturating.h"

namespace drelvane::capture {

namespace {

// Works on the ASCII range alone, whatever the locale: 'G' becomes 'g', while digits and the bytes
// of UTF-8 text pass unchanged.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = ascii_lower(c);
    }
    return lower;
}

// Digits only after one optional '+', within the u32 range.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    // A second sign is left for the digit loop to refuse, so "+5" gives 5 and "++5" nothing; a
    // lone "+" ends up empty.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the value carried into the next step fits 32 bits and the
        // multiplication cannot overflow 64. "4294967296" is refused at its last digit.
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

// A slug match wins; otherwise the name is compared with the debug names, with case folded on both
// sides.
std::optional<SceneKind> scene_named(std::string_view name) {
    if (auto kind = from_slug(name)) {
        return kind;
    }
    for (SceneKind kind : picker_order()) {
        if (ascii_lower(debug_name(kind)) == ascii_lower(name)) {
            return kind;
        }
    }
    return std::nullopt;
}

// Folds case first, so "HW" gives Vaapi. An unknown name gives none and leaves the message to the
// caller.
std::optional<VideoEncoder> encoder_named(std::string_view name) {
    const std::string lower = ascii_lower(name);
    if (lower == "auto") {
        return VideoEncoder::Auto;
    }
    if (lower == "x264" || lower == "libx264" || lower == "software") {
        return VideoEncoder::X264;
    }
    if (lower == "vaapi" || lower == "h264_vaapi" || lower == "hardware" || lower == "hw") {
        return VideoEncoder::Vaapi;
    }
    return std::nullopt;
}

std::string size_error(std::string_view text) {
    return fmt::format("Invalid size '{}', expected something like 3840x2160\n", text);
}

// Good for one run, since run() moves the outcome out. It keeps a view of the arguments, which
// must outlive it.
class ArgsWalk {
  public:
    explicit ArgsWalk(std::span<const std::string> args) : args_(args) {}

    CaptureArgsOutcome run() {
        CaptureOptions options;
        bool mode_seen = false;
        // Naming both single modes adds up: --screenshot then --video gives Both. The flag is
        // needed because the default is already Both; without it a lone --screenshot would differ
        // from the default and stay Both.
        auto pick_mode = [&](CaptureMode mode) {
            options.mode = mode_seen && options.mode != mode ? CaptureMode::Both : mode;
            mode_seen = true;
        };
        // The test is whether an exit code is set, so help's 0 stops the walk too. Options with a
        // value advance the index themselves.
        for (index_ = 0; index_ < args_.size() && !outcome_.exit_code; ++index_) {
            const std::string& arg = args_[index_];
            if (arg == "-h" || arg == "--help") {
                outcome_.standard_output += capture_usage_text();
                outcome_.exit_code = 0;
            } else if (arg == "--screenshot") {
                pick_mode(CaptureMode::Screenshots);
            } else if (arg == "--video") {
                pick_mode(CaptureMode::Video);
            } else if (arg == "--both" || arg == "--play" || arg == "--ui-screens") {
                // These replace an earlier mode instead of combining with it.
                options.mode = arg == "--both"   ? CaptureMode::Both
                               : arg == "--play" ? CaptureMode::Play
                                                 : CaptureMode::UiScreens;
                mode_seen = true;
            } else if (arg == "--decorations") {
                options.hide_decorations = false;
            } else if (arg == "--output-dir" || arg == "--ffmpeg" || arg == "--ffmpeg-args") {
                // The next argument is taken as it stands, even with a leading dash, which
                // --ffmpeg-args needs for values such as "-preset slow".
                if (const std::string* value = next_value()) {
                    if (arg == "--output-dir") {
                        options.output_dir = *value;
                    } else if (arg == "--ffmpeg") {
                        options.ffmpeg = *value;
                    } else {
                        options.ffmpeg_args = *value;
                    }
                }
            } else if (arg == "--screenshot-size" || arg == "--video-size") {
                if (const std::string* value = next_value()) {
                    if (auto size = read_size_arg(*value)) {
                        (arg == "--video-size" ? options.video_size : options.screenshot_size) =
                            *size;
                        // Evenness matters for the video alone: 1921x1080 passes as a screenshot
                        // size but ends the run as a video size.
                        if (arg == "--video-size" &&
                            (size->width % 2 != 0 || size->height % 2 != 0)) {
                            fail(
                                fmt::format("--video-size needs an even width and height "
                                            "(4:2:0 video), got {}x{}\n",
                                            size->width, size->height));
                        }
                    } else {
                        fail(size_error(*value));
                    }
                }
            } else if (arg == "--screenshot-warmup") {
                options.screenshot_warmup = duration_value(options.screenshot_warmup);
            } else if (arg == "--hold") {
                options.hold = duration_value(options.hold);
            } else if (arg == "--fps") {
                // duration_value comes first, so negative and non-finite rates are refused before
                // the conversion to an integer.
                options.fps =
                    core::util::saturating_cast<std::uint32_t>(duration_value(float(options.fps)));
                // 0 keeps the default rate.
                refuse_outside(options.fps, 0, kMaxFps);
            } else if (arg == "--crf") {
                options.crf =
                    core::util::saturating_cast<std::uint32_t>(number_value(float(options.crf)));
                // number_value has no range test of its own, so this check is what turns away 0
                // and 52.
                refuse_outside(options.crf, kMinCrf, kMaxCrf);
            } else if (arg == "--encoder") {
                if (const std::string* value = next_value()) {
                    if (auto encoder = encoder_named(*value)) {
                        options.encoder = *encoder;
                    } else {
                        fail(fmt::format("Unknown encoder: {}\n", *value));
                        outcome_.standard_output += capture_usage_text();
                    }
                }
            } else if (arg == "--only") {
                if (const std::string* value = next_value()) {
                    read_only_list(*value, options);
                }
            } else {
                fail(fmt::format("Unknown argument: {}\n", arg));
                outcome_.standard_output += capture_usage_text();
            }
        }
        // Options are handed over only when nothing ended the walk, so a caller does not see a
        // half-read set.
        if (!outcome_.exit_code) {
            // The 0 let through by the range check becomes a real rate here.
            if (options.fps == 0) {
                options.fps = 60;
            }
            outcome_.options = std::move(options);
        }
        return std::move(outcome_);
    }

  private:
    // Appends, so messages from values skipped earlier stay in front of the one that ends the run.
    void fail(std::string message) {
        outcome_.standard_error += message;
        outcome_.exit_code = 1;
    }

    // Ends the walk, naming the option, its range and the value as written, when the value
    // just read lies outside min..max. A minimum of 0 lets 0 through as "the default" and is
    // shown as 1.
    void refuse_outside(std::uint32_t value, std::uint32_t min, std::uint32_t max) {
        // The exit code is tested first because after a missing value the index still stands on
        // the option; args_[index_ - 1] would then name the wrong argument, or reach before the
        // first.
        if (!outcome_.exit_code && (value < min || value > max)) {
            fail(fmt::format("{} must be from {} to {}, got {}\n", args_[index_ - 1],
                             std::max<std::uint32_t>(min, 1), max, args_[index_]));
        }
    }

    // The value after the current option, which it moves onto; null (and the walk ends) when
    // the option is the last argument.
    const std::string* next_value() {
        if (index_ + 1 >= args_.size()) {
            fail(fmt::format("Missing value for {}\n", args_[index_]));
            return nullptr;
        }
        // The pointer leads into the caller's arguments, not to a copy.
        return &args_[++index_];
    }

    float number_value(float current) {
        // Remembered before next_value moves the index onto the value, since the message names the
        // option.
        const std::string option = args_[index_];
        const std::string* value = next_value();
        if (value == nullptr) {
            return current;
        }
        if (auto number = parse_decimal_f32(*value)) {
            return *number;
        }
        // Does not go through fail, so no exit code is set: "--crf abc" prints this and the walk
        // goes on with the rate held in `current`.
        outcome_.standard_error += fmt::format("Invalid number for {}\n", option);
        return current;
    }

    // Seconds and frame rates: infinite, not-a-number and negative values would make a run
    // that never ends, so they end the process instead.
    float duration_value(float current) {
        const std::string option = args_[index_];
        const float value = number_value(current);
        // NaN compares false with 0, so isfinite has to catch it. After a missing value `current`
        // comes back and passes, which avoids a second message.
        if (!std::isfinite(value) || value < 0.0f) {
            fail(fmt::format("Invalid number for {}\n", option));
            return current;
        }
        return value;
    }

    // Keeps the order and any duplicates, and skips empty pieces: "aurora, ,snowfall" gives two
    // scenes. The options change only once the whole list has been read.
    void read_only_list(std::string_view list, CaptureOptions& options) {
        std::vector<SceneKind> kinds;
        while (true) {
            const std::size_t comma = list.find(',');
            // Without a comma the count is npos, and substr then takes the whole rest.
            const std::string_view piece = trim_white_space(list.substr(0, comma));
            if (!piece.empty()) {
                const auto kind = scene_named(piece);
                if (!kind) {
                    fail(fmt::format("Unknown drelvane: {}\n", piece));
                    return;
                }
                kinds.push_back(*kind);
            }
            if (comma == std::string_view::npos) {
                break;
            }
            // After a trailing comma the list is empty; one more pass finds an empty piece and
            // ends.
            list.remove_prefix(comma + 1);
        }
        // An empty list in the options means every scene, so "--only ," must fail here instead of
        // selecting them all.
        if (kinds.empty()) {
            fail("--only needs at least one drelvane name\n");
            return;
        }
        // A later --only replaces an earlier one.
        options.only = std::move(kinds);
    }

    std::span<const std::string> args_;
    std::size_t index_ = 0;
    CaptureArgsOutcome outcome_;
};

// Writes by length, so percent signs in the text have no special meaning, and flushes so the two
// streams appear in the order they were printed.
void print(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

CaptureArgsOutcome read_capture_args(std::span<const std::string> args) {
    // Neither options nor an exit code: this is how the caller tells that no capture was asked
    // for.
    if (args.empty()) {
        return {};
    }
    return ArgsWalk(args).run();
}

std::optional<CaptureOptions> parse_capture_args(std::span<const std::string> args) {
    CaptureArgsOutcome outcome = read_capture_args(args);
    print(stderr, outcome.standard_error);
    print(stdout, outcome.standard_output);
    // Tests for presence, not for a nonzero value, so help ends the process as well.
    if (outcome.exit_code) {
        std::exit(*outcome.exit_code);
    }
    return std::move(outcome.options);
}

// Lowering the text lets one search find 'x', 'X' and '*'. The split is at the first separator:
// "1280X720" gives 1280 and 720, while "1x2x3" fails because "2x3" is not all digits.
std::optional<CaptureSize> read_size_arg(std::string_view text) {
    const std::string lower = ascii_lower(text);
    const std::size_t separator = lower.find_first_of("x*");
    if (separator == std::string::npos) {
        return std::nullopt;
    }
    const std::string_view all(lower);
    const auto width = parse_u32(trim_white_space(all.substr(0, separator)));
    const auto height = parse_u32(trim_white_space(all.substr(separator + 1)));
    if (!width || !height || *width == 0 || *height == 0) {
        return std::nullopt;
    }
    return CaptureSize{*width, *height};
}

CaptureSize parse_size_arg(std::string_view text) {
    if (auto size = read_size_arg(text)) {
        return *size;
    }
    print(stderr, size_error(text));
    std::exit(1);
}

float parse_number_arg(std::span<const std::string> args, std::size_t& index,
                       std::string_view option, float current) {
    if (index + 1 >= args.size()) {
        print(stderr, fmt::format("Missing value for {}\n", option));
        std::exit(1);
    }
    // The index moves before the value is parsed, so a bad value is still consumed and not read
    // again as an option.
    ++index;
    if (auto number = parse_decimal_f32(args[index])) {
        return *number;
    }
    print(stderr, fmt::format("Invalid number for {}\n", option));
    return current;
}

}  // namespace drelvane::capture
