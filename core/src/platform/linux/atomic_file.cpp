/*
 * Supplies the file steps for replacing a file as a whole: write the new content and flush it to
 * disk, rename it over the target, or unlink it when a step fails. The order matters, since the
 * rename should only expose data that is already on disk. A failed write leaves a partial file
 * behind for the caller to remove.
 */
#include "platform/atomic_file.h"

#include "platform/atomic_file_steps.h"
#include "platform/linux/os_error.h"
#include "platform/path_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace core::platform {

namespace fs = std::filesystem;

util::Result<void> write_file_durably(const fs::path& path, std::span<const std::byte> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return os_error("Cannot create", path);
    }
    std::size_t done = 0;
    // write may take fewer bytes than asked: of 10 bytes it may take 4, and the next round offers
    // the other 6.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Built before close, which can overwrite errno.
            auto error = os_error("Cannot write", path);
            ::close(fd);
            return error;
        }
        done += static_cast<std::size_t>(n);
    }
    // The rename must not become durable before the data it points at.
    if (::fsync(fd) != 0) {
        auto error = os_error("Cannot flush", path);
        ::close(fd);
        return error;
    }
    // Some file systems report a delayed write error only at close.
    if (::close(fd) != 0) {
        return os_error("Cannot close", path);
    }
    return util::Ok();
}

util::Result<void> replace_file(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return util::Error::text(
            fmt::format("Cannot rename {} to {}: {}", path_to_utf8(from), path_to_utf8(to),
                        std::error_code(errno, std::generic_category()).message()));
    }
    return util::Ok();
}

void remove_file_quietly(const fs::path& path) noexcept {
    ::unlink(path.c_str());
}

}  // namespace core::platform
