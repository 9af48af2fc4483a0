#pragma once

// The OS steps write_file_atomically is made of; each back end (linux/, win32/) has its own.

#include "util/result.h"

#include <cstddef>
#include <filesystem>
#include <span>

namespace core::platform {

// Creates or truncates `path`, writes `bytes` to it and flushes them to disk.
util::Result<void> write_file_durably(const std::filesystem::path& path,
                                      std::span<const std::byte> bytes);

// Deletes the file `path`, ignoring a failure.
void remove_file_quietly(const std::filesystem::path& path) noexcept;

}  // namespace core::platform
