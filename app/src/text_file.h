#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace drelvane {

// The most that one of the data directory's small files (settings, selected scene, process
// id) may hold; a larger one is not one of ours.
inline constexpr std::size_t kSmallFileLimit = 64 * 1024;

// The whole file when it is a regular file of at most kSmallFileLimit bytes; else an error
// naming the path. Never waits on a pipe nor reads a device.
core::util::Result<std::string> read_small_file(const std::filesystem::path& path);

// The same as text, or none when it cannot be read or is not UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

// Writes the text to a temporary file beside `path` and renames it over `path`, creating the
// folder first: a reader (a desktop-host child watching the folder) sees the old file or the
// new one, never a part of it. A linked `path` gets the new text at the link's target.
core::util::Result<void> replace_file_text(const std::filesystem::path& path,
                                           std::string_view text);

}  // namespace drelvane
