#pragma once

#include "util/result.h"

#include <filesystem>
#include <memory>
#include <ostream>
#include <string_view>

namespace core::platform {

// Where a log's previous run is kept: "log.txt" gives "log.old.txt", a name without an
// extension gains ".old".
std::filesystem::path previous_log_name(std::string_view file_name);

// Moves the log `current` to `previous`, replacing the one kept there before. Nothing when
// there is no `current`; an error when it stays where it was.
util::Result<void> keep_previous_log(const std::filesystem::path& current,
                                     const std::filesystem::path& previous);

// `path` opened for appending, created when missing; null when it cannot be opened, with
// errno set. No program this process starts inherits it (Linux: close-on-exec; Windows: not
// inheritable), and on Windows the next run may move it aside while this one still writes.
std::unique_ptr<std::ostream> open_log_file(const std::filesystem::path& path);

}  // namespace core::platform
