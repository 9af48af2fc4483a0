#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace drelvane::background {

// "background.pid" in the data directory: the supervisor's process id while one runs.
std::filesystem::path background_pid_path();

// The file's text as a process id: white space trimmed at both ends, then decimal digits
// with one optional leading plus sign, within 32 bits.
std::optional<std::uint32_t> parse_background_pid(std::string_view text);

struct BackgroundPid {
    bool alive = false;  // a supervisor runs
    // Meaningful only when alive: the supervisor's id in this process's pid namespace, as the
    // system names the lock's holder; 0 when it cannot be named.
    std::uint32_t pid = 0;
    // What the file says, for telling what was found when the holder cannot be named; never
    // taken for the holder (it may be another process's id by now, or one of another pid
    // namespace).
    std::optional<std::uint32_t> recorded;
};

// Whether a supervisor runs, and its id: a supervisor runs while its instance lock is held,
// so an id the system has given to another process since is never taken for it. The id is the
// lock's holder, whatever became of the file at `path`.
BackgroundPid read_background_pid(const std::filesystem::path& path);
BackgroundPid read_background_pid();

}  // namespace drelvane::background
