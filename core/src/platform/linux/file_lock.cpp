#include "platform/file_lock.h"

#include "platform/linux/os_error.h"
#include "platform/path_text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace core::platform {

namespace fs = std::filesystem;

namespace {

// A holder renames or removes its file before unlocking, so a lock taken on a file that no
// longer sits at the path is stale; this many fresh attempts ride out such races.
constexpr int kLockAttempts = 8;

int fd_of(std::intptr_t handle) {
    return static_cast<int>(handle);
}

// Whether `fd` is still the file that `path` names.
bool still_at_path(int fd, const fs::path& path) {
    struct stat open_file {};
    struct stat named_file {};
    if (::fstat(fd, &open_file) != 0 || ::stat(path.c_str(), &named_file) != 0) {
        return false;
    }
    return open_file.st_dev == named_file.st_dev && open_file.st_ino == named_file.st_ino;
}

util::Error not_locked() {
    return util::Error::text("The file lock holds no file");
}

}  // namespace

util::Result<std::optional<FileLock>> FileLock::try_lock(const fs::path& path) {
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        // No O_TRUNC: the file may belong to the current holder.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            return os_error("Cannot open", path);
        }
        int locked = -1;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const bool held = errno == EWOULDBLOCK;
            auto error = os_error("Cannot lock", path);
            ::close(fd);
            if (held) {
                return std::optional<FileLock>();
            }
            return error;
        }
        if (still_at_path(fd, path)) {
            return std::optional<FileLock>(FileLock(path, fd));
        }
        ::close(fd);
    }
    // Every attempt lost against holders that kept replacing the file: as good as held.
    return std::optional<FileLock>();
}

void FileLock::release() noexcept {
    if (handle_ != kNoHandle) {
        // Closing the last descriptor of the open file ends the lock.
        ::close(fd_of(handle_));
        handle_ = kNoHandle;
    }
}

util::Result<void> FileLock::write_all(std::span<const std::byte> bytes) {
    if (handle_ == kNoHandle) {
        return not_locked();
    }
    const int fd = fd_of(handle_);
    if (::ftruncate(fd, 0) != 0) {
        return os_error("Cannot truncate", path_);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return os_error("Cannot write", path_);
        }
        done += static_cast<std::size_t>(n);
    }
    // A rename that follows must not become durable before the data.
    if (::fsync(fd) != 0) {
        return os_error("Cannot flush", path_);
    }
    return util::Ok();
}

util::Result<void> FileLock::rename_to(const fs::path& target) {
    if (handle_ == kNoHandle) {
        return not_locked();
    }
    if (::rename(path_.c_str(), target.c_str()) != 0) {
        return util::Error::text(
            fmt::format("Cannot rename {} to {}: {}", path_to_utf8(path_), path_to_utf8(target),
                        std::error_code(errno, std::generic_category()).message()));
    }
    path_ = target;
    return util::Ok();
}

util::Result<void> FileLock::remove() {
    if (handle_ == kNoHandle) {
        return not_locked();
    }
    if (::unlink(path_.c_str()) != 0) {
        return os_error("Cannot remove", path_);
    }
    return util::Ok();
}

}  // namespace core::platform
