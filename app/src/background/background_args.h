#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>

namespace drelvane::background {

// The desktop host's command, from a command line whose first argument is "--background".
struct Supervise {};
struct Host {
    std::optional<std::string> output;  // a monitor name
    bool child = false;                 // started by the supervisor
};
struct Stop {};
struct List {};
using BackgroundCommand = std::variant<Supervise, Host, Stop, List>;

// `args` are the arguments after the program path. None when the command line is not the
// desktop host's; a bad desktop-host command line ends the process.
std::optional<BackgroundCommand> parse_background_args(std::span<const std::string> args);

}  // namespace drelvane::background
