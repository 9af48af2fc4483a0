#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace core::platform {

// Where a log's previous run is kept: "log.txt" gives "log.old.txt", a name without an
// extension gains ".old".
std::filesystem::path previous_log_name(std::string_view file_name);

// The name a log takes when another running process writes the one it asked for: "log.txt"
// and 2 give "log.2.txt", "background" and 2 give "background.2".
std::filesystem::path other_log_name(std::string_view file_name, int number);

// A log file opened as the one this process writes.
struct LiveLog {
    // Null when the file could not be opened (see `error`) or is in use.
    std::unique_ptr<std::ostream> stream;
    // Another running process writes this log and holds it: it was left alone.
    bool in_use = false;
    // Why the file could not be opened.
    std::string error;
    // The previous run's log could not be moved to its kept name, for this reason; it stays at
    // the start of this file, which goes on after it.
    std::optional<std::string> previous_stays;
};

// Opens `path` as this process's log, appended to and created when missing, and holds it so
// that no other process that opens it this way moves or writes it while this one runs. A log
// that a previous run left there is moved to `previous` first, replacing the one kept before;
// an empty one is simply taken. No program this process starts inherits the file (Linux:
// close-on-exec; Windows: not inheritable).
LiveLog open_live_log(const std::filesystem::path& path, const std::filesystem::path& previous);

// A copy of this process's standard output (`error` false) or error as a stream of its own,
// which no program it starts inherits; null when that stream is closed or cannot be copied.
// Writing to it changes nothing of how the original is set up: a shell or terminal that
// shares it sees no difference.
std::unique_ptr<std::ostream> open_console_copy(bool error);

// Whether the console stream that `open_console_copy(error)` copies shows terminal colour codes
// as colours.
bool console_shows_colour(bool error);

}  // namespace core::platform
