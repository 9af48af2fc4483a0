#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace core::platform {

// What a finished program left behind.
struct ProgramOutput {
    // The exit code; on Linux a program ended by a signal gives 128 + the signal number.
    int exit_code = 0;
    std::string standard_output;  // raw bytes
    std::string standard_error;   // raw bytes
};

// Runs `program` (looked up on the program search path when it names no folder) and waits
// for its end. Each argument reaches the program as exactly one argument, in native text, and
// no shell ever sees them, so no file name can change the command. Standard input is empty;
// both output streams are captured. The system's error text when the program cannot be
// started. With a `time_limit`, a program that has not ended by then is killed (Linux: with
// its process group) and the run is an error.
util::Result<ProgramOutput> run_program(
    const std::filesystem::path& program, const std::vector<std::filesystem::path>& arguments,
    std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

}  // namespace core::platform
