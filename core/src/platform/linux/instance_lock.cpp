#include "platform/instance_lock.h"

#include "platform/atomic_file.h"
#include "platform/atomic_file_steps.h"
#include "platform/linux/os_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <span>
#include <string>
#include <system_error>

namespace core::platform {

namespace fs = std::filesystem;

namespace {

// A holder that is replacing or removing its file races a new one; a few fresh attempts ride
// that out.
constexpr int kLockAttempts = 8;

// The whole file: the lock covers every byte that is or will be there.
struct flock whole_file(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;
    range.l_pid = 0;  // required for the open-file-description commands
    return range;
}

bool still_at_path(int fd, const fs::path& path) {
    struct stat open_file {};
    struct stat named_file {};
    if (::fstat(fd, &open_file) != 0 || ::stat(path.c_str(), &named_file) != 0) {
        return false;
    }
    return open_file.st_dev == named_file.st_dev && open_file.st_ino == named_file.st_ino;
}

// Puts a new file holding this process's id at `id_file`, locked before it takes the name: the
// name never shows a part of an id, nor an unlocked file while the role is held. On failure the
// old file stays as it was. The new file's descriptor, which holds the lock.
util::Result<int> write_locked_id(const fs::path& id_file) {
    const fs::path partial = temporary_path_for(id_file);
    const std::string text = std::to_string(::getpid());
    auto written =
        write_file_durably(partial, std::as_bytes(std::span<const char>(text.data(), text.size())));
    if (!written.ok()) {
        remove_file_quietly(partial);
        return written.error();
    }
    const int fd = ::open(partial.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        auto error = os_error("Cannot open", partial);
        remove_file_quietly(partial);
        return error;
    }
    struct flock range = whole_file(F_WRLCK);
    util::Result<void> placed = util::Ok();
    if (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
        placed = os_error("Cannot lock", partial);
    } else {
        placed = replace_file(partial, id_file);
    }
    if (!placed.ok()) {
        ::close(fd);
        remove_file_quietly(partial);
        return placed.error();
    }
    return fd;
}

}  // namespace

util::Result<std::optional<InstanceLock>> InstanceLock::try_acquire(const fs::path& id_file) {
    std::error_code ignored;
    fs::create_directories(id_file.parent_path(), ignored);
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        // Close-on-exec: a child holding the description would keep the lock after us.
        const int fd = ::open(id_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            return os_error("Cannot open", id_file);
        }
        struct flock range = whole_file(F_WRLCK);
        if (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
            const bool held = errno == EAGAIN || errno == EACCES;
            auto error = os_error("Cannot lock", id_file);
            ::close(fd);
            if (held) {
                return std::optional<InstanceLock>();
            }
            return error;
        }
        if (!still_at_path(fd, id_file)) {
            ::close(fd);
            continue;
        }
        // The role is ours: the old file's lock passes to the new one once it has the name.
        util::Result<int> written = write_locked_id(id_file);
        ::close(fd);
        if (!written.ok()) {
            return written.error();
        }
        return std::optional<InstanceLock>(InstanceLock(id_file, *written, kNoHandle));
    }
    return std::optional<InstanceLock>();
}

bool InstanceLock::is_held(const fs::path& id_file) {
    // A pipe at the path must not keep the caller waiting for a writer.
    const int fd = ::open(id_file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Asks for the conflicting lock without taking one, so a holder starting at this moment
    // never finds its lock taken by a mere reader.
    struct flock range = whole_file(F_WRLCK);
    const bool asked = ::fcntl(fd, F_OFD_GETLK, &range) == 0;
    ::close(fd);
    return asked && range.l_type != F_UNLCK;
}

bool InstanceLock::request_stop(const fs::path&, std::uint32_t pid) {
    if (pid == 0) {
        return false;  // 0 would signal our own process group
    }
    return ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

bool InstanceLock::stop_requested() const {
    return false;
}

util::Result<void> InstanceLock::remove_file() {
    if (lock_ == kNoHandle) {
        return util::Error::text("The instance lock is not held");
    }
    if (::unlink(path_.c_str()) != 0) {
        return os_error("Cannot remove", path_);
    }
    return util::Ok();
}

void InstanceLock::release() noexcept {
    if (lock_ != kNoHandle) {
        // Closing the only descriptor of the description ends the lock.
        ::close(static_cast<int>(lock_));
        lock_ = kNoHandle;
    }
}

}  // namespace core::platform
