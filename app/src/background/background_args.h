#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>

namespace drelvane::background {

// The desktop host's command, from a command line whose first argument is "--background".
struct Supervise {
    bool operator==(const Supervise&) const = default;
};
struct Host {
    std::optional<std::string> output;  // a monitor name
    bool child = false;                 // started by the supervisor: ends with its input
    bool operator==(const Host&) const = default;
};
struct Stop {
    bool operator==(const Stop&) const = default;
};
struct List {
    bool operator==(const List&) const = default;
};
using BackgroundCommand = std::variant<Supervise, Host, Stop, List>;

// A word after "--background" that is none of the command's.
struct UnknownBackgroundArgument {
    std::string argument;
    bool operator==(const UnknownBackgroundArgument&) const = default;
};

// `args` are the arguments after the program path. Nothing when the command line is not the
// desktop host's (the first argument is not exactly "--background").
using BackgroundArgs = std::variant<std::monostate, BackgroundCommand, UnknownBackgroundArgument>;
BackgroundArgs read_background_args(std::span<const std::string> args);

// The two lines standard error shows for an unknown argument.
std::string usage_error_text(const UnknownBackgroundArgument& error);
inline constexpr int kUsageExitCode = 2;

// As read_background_args, but an unknown argument prints usage_error_text to standard error
// and ends the process with kUsageExitCode.
std::optional<BackgroundCommand> parse_background_args(std::span<const std::string> args);

}  // namespace drelvane::background
