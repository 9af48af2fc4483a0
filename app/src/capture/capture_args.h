#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "capture/capture_options.h"

namespace drelvane::capture {

// What a command line comes to before anything is printed: the options, or the end of the
// process with its exit code, and the texts for either stream (standard error is printed
// first).
struct CaptureArgsOutcome {
    std::optional<CaptureOptions> options;  // none when there were no arguments or it ends
    std::optional<int> exit_code;           // the process ends with this code
    std::string standard_output;
    std::string standard_error;
};

// The whole walk over `args` (the arguments after the program path), printing nothing.
CaptureArgsOutcome read_capture_args(std::span<const std::string> args);

// `args` are the arguments after the program path. None when there are none (the picker
// starts); help and bad arguments print their texts and end the process.
std::optional<CaptureOptions> parse_capture_args(std::span<const std::string> args);

// "3840x2160", "1920 * 1080", "1280X720": both numbers above 0. None for anything else.
std::optional<CaptureSize> read_size_arg(std::string_view text);
// As read_size_arg, but a bad size prints its message and ends the process with 1.
CaptureSize parse_size_arg(std::string_view text);

// The value after the option at `index`, which moves onto it. An option that is the last
// argument ends the process with 1; a value that is not a number prints "Invalid number for"
// and gives `current` back.
float parse_number_arg(std::span<const std::string> args, std::size_t& index,
                       std::string_view option, float current);

}  // namespace drelvane::capture
