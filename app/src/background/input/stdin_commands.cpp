/*
 * Lets another program steer the host through text lines. run_stdin_commands takes each line from
 * read_input_line, strips its line end and has parse_stdin_command turn it into a message, which
 * goes to the main thread if the settings allow that kind. The loop blocks while it waits for
 * input, so it needs a thread of its own.
 */
#include "background/input/stdin_commands.h"

#include <cmath>
#include <string>
#include <vector>

#include "background/input/input_line.h"
#include "background/input/pointer_position.h"
#include "decimal_number.h"
#include "engine/message_hub.h"
#include "settings.h"
#include "text_trim.h"
#include "util/log.h"
#include "util/utf8.h"

namespace drelvane::background {

namespace {

constexpr const char* kTarget = "drelvane::background::input";

using core::engine::msg::Pointer;
using core::engine::msg::Presence;

std::optional<std::uint8_t> presence_state(std::string_view word) {
    if (word == "screen-off") {
        return 0;
    }
    if (word == "screen-on") {
        return 1;
    }
    if (word == "locked") {
        return 2;
    }
    if (word == "unlocked") {
        return 3;
    }
    return std::nullopt;
}

// The numbers 0, 1 and 2 are the ones desktop_pointer_event uses for press, move and release; 3
// comes only from the word "cancel".
std::optional<std::uint8_t> pointer_phase(std::string_view word) {
    if (word == "down") {
        return 0;
    }
    if (word == "move") {
        return 1;
    }
    if (word == "up") {
        return 2;
    }
    if (word == "cancel") {
        return 3;
    }
    return std::nullopt;
}

// Infinities and NaN are refused: a scene has nothing sensible to do with them.
std::optional<float> coordinate(std::string_view word) {
    const std::optional<float> value = parse_decimal_f32(word);
    // Checked before clamping, because clamp_unit would turn an infinity into 0 or 1 and let NaN
    // through.
    if (!value || !std::isfinite(*value)) {
        return std::nullopt;
    }
    return clamp_unit(*value);
}

}  // namespace

std::optional<StdinCommand> parse_stdin_command(std::string_view line) {
    if (!core::util::is_valid_utf8(line)) {
        return std::nullopt;
    }
    const std::vector<std::string_view> words = split_white_space(line);
    if (words.size() == 2 && words[0] == "presence") {
        if (const auto state = presence_state(words[1])) {
            return Presence{*state};
        }
        return std::nullopt;
    }
    if (words.size() == 4 && words[0] == "pointer") {
        const auto phase = pointer_phase(words[1]);
        const auto x = coordinate(words[2]);
        const auto y = coordinate(words[3]);
        // "pointer down 0.5 1.2" becomes x 0.5, y 1 and phase 0; one bad word drops the whole
        // line.
        if (phase && x && y) {
            return Pointer{*x, *y, 1.0f, *phase};
        }
    }
    return std::nullopt;
}

void run_stdin_commands(const core::engine::MessageHub& hub, bool child, std::FILE* input) {
    while (std::optional<InputLine> read = read_input_line(input)) {
        if (read->too_long) {
            KLOG_WARN(kTarget, "input: a line of {} bytes is over {} bytes long, dropped",
                      read->bytes, kMaxInputLine);
            continue;
        }
        std::string_view line = read->text;
        // The last line may lack a line feed and is still parsed; a carriage return is removed
        // only in front of a line feed.
        if (line.ends_with('\n')) {
            line.remove_suffix(1);
            if (line.ends_with('\r')) {
                line.remove_suffix(1);
            }
        }
        KLOG_DEBUG(kTarget, "input: {}", core::util::utf8_lossy(line));
        const std::optional<StdinCommand> command = parse_stdin_command(line);
        if (!command) {
            continue;
        }
        if (const auto* pointer = std::get_if<Pointer>(&*command)) {
            // Asked anew for each command, after parsing, so a line that is held back is still
            // logged above.
            if (touch_animation_active()) {
                hub.send(core::engine::MessageTarget::Main, *pointer);
            }
        } else if (unlock_animation_active()) {
            hub.send(core::engine::MessageTarget::Main, std::get<Presence>(*command));
        }
    }
    // Reached at the end of the input or on a read error, as both give EOF; a host that is not a
    // child keeps running without input.
    if (child) {
        hub.send(core::engine::MessageTarget::Main, core::engine::msg::Shutdown{});
    }
}

}  // namespace drelvane::background
