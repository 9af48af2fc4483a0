#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A line file read with bounds on a line and on the whole, so that one damaged or huge line
// costs that line only and a file that grows without end costs no more than `max_total`.
struct TextLines {
    // The lines in order without their line feeds; a last line without one is kept too.
    std::vector<std::string> lines;
    // 1-based numbers of the lines longer than `max_line`, which are left out.
    std::vector<std::size_t> long_lines;
    // The file holds more than `max_total` bytes; what follows the last whole line before that
    // was not read.
    bool cut = false;
};
core::util::Result<TextLines> read_text_lines(const std::filesystem::path& path,
                                              std::size_t max_line, std::size_t max_total);

// Writes the text to a temporary file beside `path` and renames it over `path`, creating the
// folder first: a reader (a desktop-host child watching the folder) sees the old file or the
// new one, never a part of it. A linked `path` gets the new text at the link's target.
core::util::Result<void> replace_file_text(const std::filesystem::path& path,
                                           std::string_view text);

}  // namespace drelvane
