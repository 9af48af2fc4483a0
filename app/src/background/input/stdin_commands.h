#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <variant>

#include "engine/engine_message.h"

namespace core::engine {
struct MessageHub;
}

namespace drelvane::background {

// One line of a host's standard input: "pointer PHASE X Y" or "presence STATE".
using StdinCommand = std::variant<core::engine::msg::Pointer, core::engine::msg::Presence>;

// The command a line (without its line end) holds, or none when the line is to be ignored:
// not exactly two words "presence STATE" or four words "pointer PHASE X Y", a command, state
// or phase word that is not one of the protocol's (case matters), a coordinate that is not a
// finite decimal number, or text that is not UTF-8. Coordinates are clamped to [0, 1].
std::optional<StdinCommand> parse_stdin_command(std::string_view line);

// Reads `input` line by line until its end, sending each command to the main thread while
// the settings let it through (pointer lines while touch animation is active, presence lines
// while unlock animation is). A bad line is skipped, never the end of the reader; a line over
// kMaxInputLine bytes is dropped whole with one warning. At the end
// of the input a `child` host (one the supervisor started) sends Shutdown.
void run_stdin_commands(const core::engine::MessageHub& hub, bool child, std::FILE* input = stdin);

}  // namespace drelvane::background
