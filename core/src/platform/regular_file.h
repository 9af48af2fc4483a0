#pragma once

#include "util/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace core::platform {

// A file opened for reading only when it is a regular file. Whatever else a user may leave at
// the path (a named pipe, a device such as /dev/zero, a folder, a socket) is refused at once,
// without waiting for a writer and without reading it; symbolic links are followed and a loop
// of them fails. The file closes when this goes.
class RegularFile {
  public:
    // Every failure names the path.
    static util::Result<RegularFile> open(const std::filesystem::path& path);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    const std::filesystem::path& path() const { return path_; }
    // The size when the file was opened; it may change while it is read.
    std::uint64_t size() const { return size_; }

    // Fills `buffer` from the current position and returns how many bytes it got, fewer only
    // at the end of the file.
    util::Result<std::size_t> read(std::span<std::byte> buffer);

  private:
    RegularFile(std::filesystem::path path, std::intptr_t handle, std::uint64_t size)
        : path_(std::move(path)), handle_(handle), size_(size) {}
    void close() noexcept;

    static constexpr std::intptr_t kNoHandle = -1;

    std::filesystem::path path_;
    // A file descriptor on Linux, a HANDLE on Windows.
    std::intptr_t handle_ = kNoHandle;
    std::uint64_t size_ = 0;
};

// The whole of a regular file of at most `max_bytes` (RegularFile::open); a larger one is an
// error, however much it claims to hold, so a file that never ends is read only this far.
util::Result<std::string> read_regular_file(const std::filesystem::path& path,
                                            std::size_t max_bytes);

}  // namespace core::platform
