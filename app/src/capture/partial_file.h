#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace drelvane::capture {

// Where this process writes a result before it replaces `path` with it: beside it, as
// "<stem>.partial-<process id><extension>", so the extension that picks the file's format
// stays and two processes writing into one folder never share a file.
std::filesystem::path partial_path_for(const std::filesystem::path& path);

// The process id in a name that partial_path_for made, or none for any other file name.
std::optional<std::uint32_t> partial_owner(std::string_view file_name);

// Removes from `folder` the partial files of processes that have ended, and the temporaries
// they were written through: a run killed, or whose display went away, before it put its
// result in place leaves them, whatever it was writing.
void remove_stale_partials(const std::filesystem::path& folder);

}  // namespace drelvane::capture
