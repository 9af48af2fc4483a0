#include "platform/instance_lock.h"

#include "platform/atomic_file.h"
#include "platform/atomic_file_steps.h"
#include "platform/linux/os_error.h"
#include "platform/path_text.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <system_error>

namespace core::platform {

namespace fs = std::filesystem;

namespace {

// A holder that is replacing or removing its file races a new one; a few fresh attempts ride
// that out.
constexpr int kLockAttempts = 8;

// Connections of those looking for the holder wait here until its next call to take them.
constexpr int kNameQueue = 64;

// The socket address the lock of `id_file` is bound to: in the abstract namespace, so no file
// stands for it and it goes with its last descriptor. Named by a hash of the file's absolute
// path, which stays the same whatever happens to the file.
struct NameAddress {
    sockaddr_un address{};
    socklen_t length = 0;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
};

NameAddress name_address(const fs::path& id_file) {
    std::error_code ignored;
    const std::string path = fs::absolute(id_file, ignored).lexically_normal().string();
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : path) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    const std::string name = fmt::format("korvel-instance-{:016x}", hash);
    NameAddress out;
    out.address.sun_family = AF_UNIX;
    // The leading NUL puts the name in the abstract namespace; it is not NUL-terminated.
    std::memcpy(out.address.sun_path + 1, name.data(), name.size());
    out.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return out;
}

int stream_socket() {
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

// Who is bound to the name of `id_file`.
struct NameOwner {
    bool ours = false;     // a process of this user listens on it
    bool foreign = false;  // a process of another user does
    std::optional<std::uint32_t> pid;
    std::uint32_t uid = 0;
};

NameOwner name_owner(const fs::path& id_file) {
    NameOwner owner;
    const int fd = stream_socket();
    if (fd < 0) {
        return owner;
    }
    const NameAddress address = name_address(id_file);
    if (::connect(fd, address.get(), address.length) == 0) {
        ucred peer{};
        socklen_t size = sizeof(peer);
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
            peer.uid != ::geteuid()) {
            owner.foreign = true;
            owner.uid = static_cast<std::uint32_t>(peer.uid);
        } else {
            owner.ours = true;
            if (size == sizeof(peer) && peer.pid > 0) {  // 0: not in this process's pid space
                owner.pid = static_cast<std::uint32_t>(peer.pid);
            }
        }
    } else if (errno == EAGAIN) {
        owner.ours = true;  // listening, with a full queue: held, by whom it cannot say
    }
    ::close(fd);
    return owner;
}

// Binds the name of `id_file` and listens on it: the socket, or absent when another process
// of this user holds the name.
util::Result<std::optional<int>> claim_name(const fs::path& id_file) {
    const int fd = stream_socket();
    if (fd < 0) {
        return os_error("Cannot make the lock of", id_file);
    }
    const NameAddress address = name_address(id_file);
    if (::bind(fd, address.get(), address.length) != 0) {
        const int code = errno;
        ::close(fd);
        if (code != EADDRINUSE) {
            return os_error("Cannot lock", id_file, code);
        }
        const NameOwner owner = name_owner(id_file);
        if (owner.foreign) {
            // Not ours to wait for nor to stop: said, so that it is not taken for our own.
            return util::Error::text(fmt::format("Cannot lock {}: a process of user {} holds it",
                                                 path_to_utf8(id_file), owner.uid));
        }
        return std::optional<int>();
    }
    if (::listen(fd, kNameQueue) != 0) {
        auto error = os_error("Cannot lock", id_file);
        ::close(fd);
        return error;
    }
    return std::optional<int>(fd);
}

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

// Whether some process holds the open-file-description lock of the file at `id_file`.
bool file_lock_held(const fs::path& id_file) {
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

// Takes the open-file-description lock of the id file and writes this process's id into it:
// the new file's descriptor, which holds the lock, or absent when another process holds it.
util::Result<std::optional<int>> take_file_lock(const fs::path& id_file) {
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
                return std::optional<int>();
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
        return std::optional<int>(*written);
    }
    return std::optional<int>();
}

}  // namespace

util::Result<std::optional<InstanceLock>> InstanceLock::try_acquire(const fs::path& id_file) {
    std::error_code ignored;
    fs::create_directories(id_file.parent_path(), ignored);
    // The name decides; the file lock stays beside it for holders that know only that one.
    util::Result<std::optional<int>> name = claim_name(id_file);
    if (!name.ok()) {
        return name.error();
    }
    if (!name->has_value()) {
        return std::optional<InstanceLock>();
    }
    // Owned from here on, so that every way out below lets the name go.
    InstanceLock lock(id_file, kNoHandle, kNoHandle, **name);
    util::Result<std::optional<int>> file = take_file_lock(id_file);
    if (!file.ok()) {
        return file.error();
    }
    if (!file->has_value()) {
        return std::optional<InstanceLock>();
    }
    lock.lock_ = **file;
    return std::optional<InstanceLock>(std::move(lock));
}

std::optional<InstanceLock::Holder> InstanceLock::find_holder(const fs::path& id_file) {
    const NameOwner owner = name_owner(id_file);
    if (owner.ours) {
        return Holder{owner.pid};
    }
    if (file_lock_held(id_file)) {
        return Holder{std::nullopt};
    }
    return std::nullopt;
}

bool InstanceLock::request_stop(const fs::path&, std::uint32_t pid) {
    if (pid == 0) {
        return false;  // 0 would signal our own process group
    }
    return ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

bool InstanceLock::stop_requested() {
    if (name_ != kNoHandle) {
        for (;;) {
            const int looked = ::accept4(static_cast<int>(name_), nullptr, nullptr, SOCK_CLOEXEC);
            if (looked < 0) {
                break;  // none left (the socket does not block), or try again next time
            }
            ::close(looked);
        }
    }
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
    if (name_ != kNoHandle) {
        ::close(static_cast<int>(name_));
        name_ = kNoHandle;
    }
    if (lock_ != kNoHandle) {
        // Closing the only descriptor of the description ends the lock.
        ::close(static_cast<int>(lock_));
        lock_ = kNoHandle;
    }
}

}  // namespace core::platform
