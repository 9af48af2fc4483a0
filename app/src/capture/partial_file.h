#pragma once

#include <filesystem>

namespace drelvane::capture {

// Where this process writes a result before it replaces `path` with it: beside it, as
// "<stem>.partial-<process id><extension>", so the extension that picks the file's format
// stays and two processes writing into one folder never share a file.
std::filesystem::path partial_path_for(const std::filesystem::path& path);

// Removes the partial files of `path` left by processes that have ended (a killed run cannot
// clean up after itself).
void remove_stale_partials(const std::filesystem::path& path);

}  // namespace drelvane::capture
