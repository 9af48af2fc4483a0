#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

namespace drelvane::background {

// The longest line the standard-input reader keeps; the protocol's lines are a few dozen bytes.
inline constexpr std::size_t kMaxInputLine = 4096;

struct InputLine {
    std::string text;       // with its line end; empty when the line was too long
    std::size_t bytes = 0;  // read for this line, its line end included
    bool too_long = false;  // more than the limit before its line end: read through and dropped
};

// The next line of `input` (bytes up to and including "\n", or up to the end of the input),
// or none at the end. A line longer than `max_bytes` is read to its end but not kept, so input
// without line ends never holds more than the limit.
std::optional<InputLine> read_input_line(std::FILE* input, std::size_t max_bytes = kMaxInputLine);

}  // namespace drelvane::background
