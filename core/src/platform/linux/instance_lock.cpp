#include "platform/instance_lock.h"

#include "platform/atomic_file.h"
#include "platform/atomic_file_steps.h"
#include "platform/linux/instance_name.h"
#include "platform/linux/os_error.h"
#include "platform/path_text.h"
#include "platform/process.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace core::platform {

namespace fs = std::filesystem;

namespace {

// A holder that is replacing or removing its file races a new one; a few fresh attempts ride
// that out.
constexpr int kLockAttempts = 8;

// Connections of those looking for the holder wait here until its next call to take them.
constexpr int kNameQueue = 64;

// The holder's POSIX lock sits on this byte, far past anything the file will ever hold, beside
// the role's lock on the bytes before it. Unlike the role's lock it belongs to the process, so
// the system names its holder, in the asker's pid namespace, to whoever asks.
constexpr off_t kIdentityByte = off_t{1} << 40;

// The socket address the lock of `id_file` is bound to: in the abstract namespace, so no file
// stands for it and it goes with its last descriptor.
struct NameAddress {
    sockaddr_un address{};
    socklen_t length = 0;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
};

std::string absolute_text(const fs::path& id_file) {
    std::error_code ignored;
    return fs::absolute(id_file, ignored).lexically_normal().string();
}

NameAddress name_address(const fs::path& id_file) {
    const std::string name = instance_lock_name(id_file);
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

// The locks this process holds, by their files' absolute paths: a holder asking after its own
// lock is answered here, as the system never names a process to itself, and opening the file
// to ask would end its POSIX lock.
std::mutex& held_here_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string>& held_here() {
    static std::vector<std::string> paths;
    return paths;
}

bool holds_here(const std::string& key) {
    const std::lock_guard guard(held_here_mutex());
    const auto& paths = held_here();
    return std::find(paths.begin(), paths.end(), key) != paths.end();
}

// Who is on the name of `id_file`. Only a process of this user, as the socket's peer
// credentials tell, is ever taken for a holder; the name is open to every user of the machine.
struct NameOwner {
    enum class Kind {
        Nobody,  // nobody listens on it
        Ours,    // a process of this user listens
        Other,   // someone else, or someone who cannot be told (a full queue)
    };
    Kind kind = Kind::Nobody;
    std::optional<std::uint32_t> pid;  // Ours: 0 is a holder this pid namespace does not see
    std::optional<std::uint32_t> uid;  // Other: the listener's user, when known
};

NameOwner name_owner(const fs::path& id_file) {
    NameOwner owner;
    const int fd = stream_socket();
    if (fd < 0) {
        owner.kind = NameOwner::Kind::Other;
        return owner;
    }
    const NameAddress address = name_address(id_file);
    if (::connect(fd, address.get(), address.length) == 0) {
        ucred peer{};
        socklen_t size = sizeof(peer);
        owner.kind = NameOwner::Kind::Other;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof(peer)) {
            if (peer.uid == ::geteuid()) {
                owner.kind = NameOwner::Kind::Ours;
                if (peer.pid > 0) {
                    owner.pid = static_cast<std::uint32_t>(peer.pid);
                }
            } else {
                owner.uid = static_cast<std::uint32_t>(peer.uid);
            }
        }
    } else if (errno != ECONNREFUSED && errno != ENOENT) {
        // EAGAIN: a listener with a full queue, whose user nothing tells.
        owner.kind = NameOwner::Kind::Other;
    }
    ::close(fd);
    return owner;
}

// The outcome of binding the name of `id_file`.
struct NameClaim {
    std::optional<int> fd;  // the listening socket
    bool held = false;      // a process of this user holds it: the role is taken
    std::string weakness;   // why the name could not be had, when another holds it
};

util::Result<NameClaim> claim_name(const fs::path& id_file) {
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
        NameClaim claim;
        if (owner.kind == NameOwner::Kind::Ours) {
            claim.held = true;
            return claim;
        }
        // Not ours, nor proof of anything: the file's lock decides alone.
        claim.weakness = owner.uid
                             ? fmt::format("a process of user {} holds the name of the lock of {}",
                                           *owner.uid, path_to_utf8(id_file))
                             : fmt::format(
                                   "a process that cannot be identified holds the name of the "
                                   "lock of {}",
                                   path_to_utf8(id_file));
        return claim;
    }
    if (::listen(fd, kNameQueue) != 0) {
        auto error = os_error("Cannot lock", id_file);
        ::close(fd);
        return error;
    }
    NameClaim claim;
    claim.fd = fd;
    return claim;
}

struct flock byte_range(short type, off_t start, off_t length) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    range.l_pid = 0;  // required for the open-file-description commands
    return range;
}

// The role's lock: every byte that is or will be in the file.
struct flock role_range(short type) {
    return byte_range(type, 0, kIdentityByte);
}

struct flock identity_range(short type) {
    return byte_range(type, kIdentityByte, 1);
}

bool still_at_path(int fd, const fs::path& path) {
    struct stat open_file {};
    struct stat named_file {};
    if (::fstat(fd, &open_file) != 0 || ::stat(path.c_str(), &named_file) != 0) {
        return false;
    }
    return open_file.st_dev == named_file.st_dev && open_file.st_ino == named_file.st_ino;
}

util::Result<void> write_text(int fd, const fs::path& path, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return os_error("Cannot write", path);
        }
        done += static_cast<std::size_t>(n);
    }
    // The rename must not become durable before the data it points at.
    if (::fsync(fd) != 0) {
        return os_error("Cannot flush", path);
    }
    return util::Ok();
}

// Puts a new file holding this process's id at `id_file`, locked before it takes the name: the
// name never shows a part of an id, nor an unlocked file while the role is held. Only its owner
// may open it, so nobody else can lock any part of it. On failure the old file stays as it
// was. The new file's descriptor, which holds both locks.
util::Result<int> write_locked_id(const fs::path& id_file) {
    const fs::path partial = temporary_path_for(id_file);
    const int fd = ::open(partial.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return os_error("Cannot create", partial);
    }
    struct flock role = role_range(F_WRLCK);
    struct flock identity = identity_range(F_WRLCK);
    util::Result<void> placed = util::Ok();
    if (::fchmod(fd, 0600) != 0) {
        placed = os_error("Cannot protect", partial);
    } else if (::fcntl(fd, F_OFD_SETLK, &role) != 0 || ::fcntl(fd, F_SETLK, &identity) != 0) {
        placed = os_error("Cannot lock", partial);
    } else if (placed = write_text(fd, partial, std::to_string(::getpid())); placed.ok()) {
        placed = replace_file(partial, id_file);
    }
    if (!placed.ok()) {
        ::close(fd);
        remove_file_quietly(partial);
        return placed.error();
    }
    return fd;
}

// What the file at `id_file` says of the lock, asked without taking it, so a holder starting
// at this moment never finds its lock taken by a mere reader. Only a write lock counts: a read
// lock is anybody who could open the file, and proves nothing.
struct FileHolder {
    bool held = false;
    std::optional<std::uint32_t> pid;
};

FileHolder file_holder(const fs::path& id_file) {
    // A pipe at the path must not keep the caller waiting for a writer.
    const int fd = ::open(id_file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    FileHolder holder;
    struct flock role = role_range(F_WRLCK);
    holder.held = ::fcntl(fd, F_OFD_GETLK, &role) == 0 && role.l_type == F_WRLCK;
    struct flock identity = identity_range(F_WRLCK);
    // l_pid: the holder's id in this pid namespace, 0 when it is not seen here, -1 for a lock
    // that belongs to no process.
    if (holder.held && ::fcntl(fd, F_GETLK, &identity) == 0 && identity.l_type == F_WRLCK &&
        identity.l_pid > 0) {
        holder.pid = static_cast<std::uint32_t>(identity.l_pid);
    }
    ::close(fd);
    return holder;
}

// Takes the open-file-description lock of the id file and writes this process's id into it:
// the new file's descriptor, which holds the lock, or absent when another process holds it.
util::Result<std::optional<int>> take_file_lock(const fs::path& id_file) {
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        // Close-on-exec: a child holding the description would keep the lock after us.
        const int fd = ::open(id_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            return os_error("Cannot open", id_file);
        }
        struct flock range = role_range(F_WRLCK);
        if (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
            const bool busy = errno == EAGAIN || errno == EACCES;
            auto error = os_error("Cannot lock", id_file);
            if (!busy) {
                ::close(fd);
                return error;
            }
            // A holder's lock is a write lock; a read lock is someone who could open the old
            // file (another user, if it was readable), and the new file leaves it behind.
            struct flock conflict = role_range(F_WRLCK);
            const bool holder =
                ::fcntl(fd, F_OFD_GETLK, &conflict) != 0 || conflict.l_type == F_WRLCK;
            if (holder) {
                ::close(fd);
                return std::optional<int>();
            }
        } else if (!still_at_path(fd, id_file)) {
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

std::optional<InstanceLock::Holder> holder_of(const fs::path& id_file) {
    if (holds_here(absolute_text(id_file))) {
        return InstanceLock::Holder{static_cast<std::uint32_t>(::getpid())};
    }
    const NameOwner owner = name_owner(id_file);
    if (owner.kind == NameOwner::Kind::Ours) {
        return InstanceLock::Holder{owner.pid};
    }
    const FileHolder file = file_holder(id_file);
    if (file.held) {
        return InstanceLock::Holder{file.pid};
    }
    return std::nullopt;
}

// `pid` held, and then found to be the holder still: from here on a signal through it reaches
// the holder or nobody.
std::optional<HeldProcess> held_holder(const fs::path& id_file, std::uint32_t pid) {
    std::optional<HeldProcess> process = HeldProcess::open(pid);
    if (!process) {
        return std::nullopt;
    }
    const auto holder = holder_of(id_file);
    if (!holder || holder->pid != pid) {
        return std::nullopt;
    }
    return process;
}

}  // namespace

std::string instance_lock_name(const fs::path& id_file) {
    const std::string path = absolute_text(id_file);
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : path) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return fmt::format("korvel-instance-{:016x}", hash);
}

util::Result<std::optional<InstanceLock>> InstanceLock::try_acquire(const fs::path& id_file) {
    std::error_code ignored;
    fs::create_directories(id_file.parent_path(), ignored);
    // A process of this user on the name holds the role even when the file has gone.
    util::Result<NameClaim> name = claim_name(id_file);
    if (!name.ok()) {
        return name.error();
    }
    if (name->held) {
        return std::optional<InstanceLock>();
    }
    // Owned from here on, so that every way out below lets the name go.
    InstanceLock lock(id_file, kNoHandle, kNoHandle, name->fd ? *name->fd : kNoHandle);
    lock.weakness_ = std::move(name->weakness);
    util::Result<std::optional<int>> file = take_file_lock(id_file);
    if (!file.ok()) {
        return file.error();
    }
    if (!file->has_value()) {
        return std::optional<InstanceLock>();
    }
    lock.lock_ = **file;
    {
        const std::lock_guard guard(held_here_mutex());
        held_here().push_back(absolute_text(id_file));
    }
    return std::optional<InstanceLock>(std::move(lock));
}

std::optional<InstanceLock::Holder> InstanceLock::find_holder(const fs::path& id_file) {
    return holder_of(id_file);
}

bool InstanceLock::request_stop(const fs::path& id_file, std::uint32_t pid) {
    const std::optional<HeldProcess> holder = held_holder(id_file, pid);
    return holder && holder->signal(SIGTERM);
}

bool InstanceLock::force_end(const fs::path& id_file, std::uint32_t pid) {
    const std::optional<HeldProcess> holder = held_holder(id_file, pid);
    if (!holder) {
        return false;
    }
    // Read while the holder is still their parent.
    const std::vector<HeldProcess> children = children_running_same_program(pid);
    const bool sent = holder->signal(SIGKILL);
    for (const HeldProcess& child : children) {
        (void)child.signal(SIGKILL);
    }
    return sent;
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
        const std::lock_guard guard(held_here_mutex());
        auto& paths = held_here();
        const auto it = std::find(paths.begin(), paths.end(), absolute_text(path_));
        if (it != paths.end()) {
            paths.erase(it);
        }
    }
}

}  // namespace core::platform
