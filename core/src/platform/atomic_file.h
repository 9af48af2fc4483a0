#pragma once

#include "util/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace core::platform {

// Renames `from` over `to`, replacing an existing `to` in one step.
util::Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The file a save of `path` replaces: `path`, or, when it is a symbolic link, the end of its
// chain of links, so that a linked file (kept in a dotfiles repository, say) stays linked and
// gets the new contents. An error when the chain loops, or when it ends at something other
// than a regular file (a folder, a pipe, a device), which a save must not replace.
util::Result<std::filesystem::path> replaceable_target(const std::filesystem::path& path);

// The temporary beside `target` that a save of it from the calling thread writes first:
// "<name>.<process id>-<thread id>.partial", so saves from other threads and processes never
// share one.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// The process id in the name of a temporary that temporary_path_for made, or none for any
// other file name.
std::optional<std::uint32_t> temporary_owner(std::string_view file_name);

// The process that wrote a file as a temporary of its own, read from the file's name; none for
// a file that is not such a temporary.
using FileOwner = std::function<std::optional<std::uint32_t>(std::string_view file_name)>;

// Removes the regular files in `folder` whose owner has ended (not this process): a writer that
// was killed before it could rename or remove its temporary leaves it there, and nobody else
// would take it away. Errors are ignored.
void remove_abandoned_files(const std::filesystem::path& folder, const FileOwner& owner);

// Writes `bytes` to a temporary (by default temporary_path_for the replaceable target of
// `target`), flushes it to disk and renames it over that target: a reader sees the old file
// or the new one, never a part. On failure the temporary is removed and the target is left as
// it was. After a save, temporaries of the same file left by processes that have ended are
// removed.
util::Result<void> write_file_atomically(const std::filesystem::path& target,
                                         std::span<const std::byte> bytes,
                                         const std::filesystem::path& temp = {});

}  // namespace core::platform
