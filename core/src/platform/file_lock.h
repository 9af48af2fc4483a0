#pragma once

#include "util/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace core::platform {

// An exclusive lock on one file, shared by every process that locks the same file through
// this type (a second FileLock in the same process counts as another holder too). The locked
// file stays open for writing, so that its holder can fill it and rename it into place before
// anyone else may touch it. Released, and the file closed, when the FileLock goes.
class FileLock {
  public:
    // Opens `path`, creating an empty file when it is missing and keeping the contents of an
    // existing one, and locks it without waiting. Absent when another holder has the lock;
    // an error text when the file cannot be opened or locked.
    static util::Result<std::optional<FileLock>> try_lock(const std::filesystem::path& path);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // Where the locked file is now.
    const std::filesystem::path& path() const { return path_; }

    // Replaces the whole contents of the locked file and flushes them to disk.
    util::Result<void> write_all(std::span<const std::byte> bytes);
    // Renames the locked file over `target`, replacing it in one step; the lock stays held and
    // path() is `target` afterwards.
    util::Result<void> rename_to(const std::filesystem::path& target);
    // Deletes the locked file; the lock ends when the FileLock goes.
    util::Result<void> remove();

  private:
    FileLock(std::filesystem::path path, std::intptr_t handle)
        : path_(std::move(path)), handle_(handle) {}
    void release() noexcept;

    static constexpr std::intptr_t kNoHandle = -1;

    std::filesystem::path path_;
    // A file descriptor on Linux, a HANDLE on Windows.
    std::intptr_t handle_ = kNoHandle;
};

}  // namespace core::platform
