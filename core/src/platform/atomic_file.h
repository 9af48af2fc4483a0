#pragma once

#include "util/result.h"

#include <cstddef>
#include <filesystem>
#include <span>

namespace core::platform {

// Renames `from` over `to`, replacing an existing `to` in one step.
util::Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes `bytes` to `temp` (by default `target` with the extension "partial"), flushes it to
// disk and renames it over `target`: a reader sees the old file or the new one, never a part.
// On failure the temporary is removed and `target` is left as it was.
util::Result<void> write_file_atomically(const std::filesystem::path& target,
                                         std::span<const std::byte> bytes,
                                         const std::filesystem::path& temp = {});

}  // namespace core::platform
