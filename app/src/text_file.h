#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace drelvane {

// The whole file, or none when it cannot be read or is not UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

// Writes the text to a temporary file beside `path` and renames it over `path`, creating the
// folder first: a reader (a desktop-host child watching the folder) sees the old file or the
// new one, never a part of it.
core::util::Result<void> replace_file_text(const std::filesystem::path& path,
                                           std::string_view text);

}  // namespace drelvane
