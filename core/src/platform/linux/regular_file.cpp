/*
 * Opens a file for reading, but only hands it out once its descriptor has proved to be a regular
 * file. The object then owns that descriptor, from which read fills a caller's buffer, until close
 * gives it up.
 */
#include "platform/regular_file.h"

#include "platform/linux/os_error.h"
#include "platform/path_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>

namespace core::platform {

namespace fs = std::filesystem;

util::Result<RegularFile> RegularFile::open(const fs::path& path) {
    // Without O_NONBLOCK, opening a named pipe waits for a writer that may never come.
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return os_error("Cannot open", path, errno);
    }
    // The open descriptor is inspected, not the path, so the file checked is the file read even if
    // the path is replaced meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved first, as close may overwrite errno.
        const int code = errno;
        ::close(fd);
        return os_error("Cannot inspect", path, code);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return util::Error::text(
            fmt::format("Cannot read {}: not a regular file", path_to_utf8(path)));
    }
    // Reads of a regular file do not wait anyway; clearing the flag keeps them plain.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return RegularFile(path, fd, static_cast<std::uint64_t>(info.st_size));
}

util::Result<std::size_t> RegularFile::read(std::span<std::byte> buffer) {
    const int fd = static_cast<int>(handle_);
    std::size_t done = 0;
    // One read may return less than asked, so it repeats until the buffer is full or the file
    // ends: 300 bytes left for a 512-byte buffer give 300, and an empty buffer gives 0.
    while (done < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return os_error("Cannot read", path_, errno);
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void RegularFile::close() noexcept {
    // Forgetting the handle makes a second call harmless; otherwise it could close a descriptor
    // the system has since given to something else.
    if (handle_ != kNoHandle) {
        ::close(static_cast<int>(handle_));
        handle_ = kNoHandle;
    }
}

}  // namespace core::platform
