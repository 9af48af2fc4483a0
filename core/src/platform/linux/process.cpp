#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        if (const auto stat = read_stat(entry.path() / "stat")) {
            children.emplace(stat->parent, static_cast<std::uint32_t>(std::stoul(name)));
        }
    }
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

}  // namespace core::platform
