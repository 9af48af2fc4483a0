#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/regular_file.h"

extern char** environ;

namespace core::platform {

namespace fs = std::filesystem;

namespace {

// The state letter and the parent id from /proc/<pid>/stat; the name in between may hold
// spaces and brackets, so the fields are read after its last ')'.
struct StatLine {
    char state = '?';
    std::uint32_t parent = 0;
};

// A process that is reaped between the open and the read fails the read (ESRCH): it is gone.
std::optional<StatLine> read_stat(const fs::path& stat_file) {
    auto file = RegularFile::open(stat_file);
    if (!file.ok()) {
        return std::nullopt;
    }
    // Its name is at most 64 bytes; the fields up to the parent's follow at once.
    std::array<std::byte, 512> buffer{};
    const auto got = file->read(buffer);
    if (!got.ok()) {
        return std::nullopt;
    }
    const std::string text(reinterpret_cast<const char*>(buffer.data()), *got);
    const auto name_end = text.rfind(')');
    if (name_end == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(text.substr(name_end + 1));
    StatLine line;
    long parent = 0;
    if (!(fields >> line.state >> parent)) {
        return std::nullopt;
    }
    line.parent = static_cast<std::uint32_t>(parent);
    return line;
}

// Whether both processes run the very same executable file (read through /proc/<pid>/exe,
// which only a process allowed to inspect them may follow).
bool same_program(std::uint32_t a, std::uint32_t b) {
    struct stat first {};
    struct stat second {};
    const std::string proc = "/proc/";
    return ::stat((proc + std::to_string(a) + "/exe").c_str(), &first) == 0 &&
           ::stat((proc + std::to_string(b) + "/exe").c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::optional<std::uint32_t> parent_of(std::uint32_t pid) {
    const auto stat = read_stat(fs::path("/proc") / std::to_string(pid) / "stat");
    return stat ? std::optional(stat->parent) : std::nullopt;
}

// The ids under /proc: every process of this pid namespace.
template <typename Visit>
void each_process(Visit visit) {
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        visit(it->path(), static_cast<std::uint32_t>(std::stoul(name)));
    }
}

}  // namespace

std::uint32_t process_id() {
    return static_cast<std::uint32_t>(::getpid());
}

std::uint32_t thread_id() {
    return static_cast<std::uint32_t>(::gettid());
}

std::uint32_t user_id() {
    return static_cast<std::uint32_t>(::geteuid());
}

bool process_alive(std::uint32_t pid) {
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) {
        return false;
    }
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) {
        return false;
    }
    // A zombie has ended; only its parent's wait is missing.
    const auto stat = read_stat(fs::path("/proc") / std::to_string(pid) / "stat");
    return !stat || stat->state != 'Z';
}

util::Result<std::uint32_t> spawn_detached(const fs::path& program,
                                           const std::vector<std::string>& arguments) {
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigset_t none;
    ::sigfillset(&defaults);
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes,
                               POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::string path = program.string();
    std::vector<char*> argv{path.data()};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // Its own log files are its record: streams of ours would tie it to whatever reads them
    // (a pipe whose reader ends would end it), and nothing else of ours reaches it either.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawnp(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        return util::Error::text(std::system_category().message(spawned));
    }
    // Nobody else waits for it: without this it would stay a zombie once it ends before us.
    // Without a thread for it (the limit on processes), it does, which costs only its entry.
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
    }
    return static_cast<std::uint32_t>(pid);
}

void kill_process_tree(std::uint32_t pid) {
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) {
        return;
    }
    // Every process with its parent, read before the root goes (its orphans would be handed
    // to another parent and could no longer be told apart).
    std::multimap<std::uint32_t, std::uint32_t> children;
    each_process([&](const fs::path& entry, std::uint32_t member) {
        if (const auto stat = read_stat(entry / "stat")) {
            children.emplace(stat->parent, member);
        }
    });
    std::vector<std::uint32_t> tree{pid};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const auto [begin, end] = children.equal_range(tree[i]);
        for (auto it = begin; it != end; ++it) {
            tree.push_back(it->second);
        }
    }
    for (std::uint32_t member : tree) {
        ::kill(static_cast<pid_t>(member), SIGKILL);
    }
}

std::optional<HeldProcess> HeldProcess::open(std::uint32_t pid) {
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) {
        return std::nullopt;
    }
    // Through syscall(): the C library's own declarations lack C linkage in some versions.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u));
    if (fd >= 0) {
        return HeldProcess(fd, pid);
    }
    if (errno == ENOSYS && process_alive(pid)) {
        return HeldProcess(-1, pid);
    }
    return std::nullopt;
}

HeldProcess::HeldProcess(HeldProcess&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pid_(other.pid_) {}

HeldProcess& HeldProcess::operator=(HeldProcess&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        pid_ = other.pid_;
    }
    return *this;
}

HeldProcess::~HeldProcess() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool HeldProcess::signal(int number) const {
    if (fd_ >= 0) {
        return ::syscall(SYS_pidfd_send_signal, fd_, number, nullptr, 0u) == 0;
    }
    return ::kill(static_cast<pid_t>(pid_), number) == 0;
}

std::vector<HeldProcess> children_running_same_program(std::uint32_t pid) {
    std::vector<std::uint32_t> found;
    each_process([&](const fs::path& entry, std::uint32_t member) {
        const auto stat = read_stat(entry / "stat");
        if (stat && stat->parent == pid) {
            found.push_back(member);
        }
    });
    std::vector<HeldProcess> children;
    for (const std::uint32_t child : found) {
        // Asked again once held: an id read from the listing may have passed to another.
        std::optional<HeldProcess> held = HeldProcess::open(child);
        if (held && parent_of(child) == pid && same_program(child, pid)) {
            children.push_back(std::move(*held));
        }
    }
    return children;
}

}  // namespace core::platform
