#include "platform/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace core::platform {

namespace {

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

std::string system_text(int code) {
    return std::system_category().message(code);
}

// Close-on-exec, so a program started by another thread at the same moment never holds our
// ends open; the child's copies made by dup2 lose the flag.
util::Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return util::Error::text(system_text(errno));
    }
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

class FileActions {
  public:
    FileActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

using Clock = std::chrono::steady_clock;

// Milliseconds for poll until `deadline`; -1 (no end) without one.
int poll_timeout(const std::optional<Clock::time_point>& deadline) {
    if (!deadline) {
        return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
}

bool passed(const std::optional<Clock::time_point>& deadline) {
    return deadline && Clock::now() >= *deadline;
}

// Reads both streams together: a program that fills one pipe while we wait on the other
// would otherwise never finish. False when the deadline came first.
bool drain(Fd& out, Fd& err, ProgramOutput& result,
           const std::optional<Clock::time_point>& deadline) {
    std::array<char, 4096> buffer{};
    std::array<pollfd, 2> polled{pollfd{out.get(), POLLIN, 0}, pollfd{err.get(), POLLIN, 0}};
    std::array<std::string*, 2> targets{&result.standard_output, &result.standard_error};
    int open_streams = 2;
    while (open_streams > 0) {
        if (passed(deadline)) {
            return false;
        }
        if (::poll(polled.data(), polled.size(), poll_timeout(deadline)) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return true;
        }
        for (std::size_t i = 0; i < polled.size(); ++i) {
            if (polled[i].fd < 0 || polled[i].revents == 0) {
                continue;
            }
            const ssize_t n = ::read(polled[i].fd, buffer.data(), buffer.size());
            if (n > 0) {
                targets[i]->append(buffer.data(), static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                polled[i].fd = -1;  // poll skips negative descriptors
                --open_streams;
            }
        }
    }
    return true;
}

// Waits for the program's end until `deadline`: its status, or none when the deadline came
// first. An error when it cannot be waited for.
util::Result<std::optional<int>> wait_until(pid_t pid,
                                            const std::optional<Clock::time_point>& deadline) {
    auto pause = std::chrono::milliseconds(1);
    while (true) {
        int status = 0;
        const pid_t reaped = ::waitpid(pid, &status, deadline ? WNOHANG : 0);
        if (reaped == pid) {
            return std::optional<int>(status);
        }
        if (reaped < 0 && errno != EINTR) {
            return util::Error::text(system_text(errno));
        }
        if (passed(deadline)) {
            return std::optional<int>();
        }
        if (reaped == 0) {
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(20));
        }
    }
}

}  // namespace

util::Result<ProgramOutput> run_program(const std::filesystem::path& program,
                                        const std::vector<std::filesystem::path>& arguments,
                                        std::optional<std::chrono::milliseconds> time_limit) {
    std::optional<Clock::time_point> deadline;
    if (time_limit) {
        deadline = Clock::now() + *time_limit;
    }
    auto out = make_pipe();
    if (!out.ok()) {
        return std::move(out).error();
    }
    auto err = make_pipe();
    if (!err.ok()) {
        return std::move(err).error();
    }

    FileActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(actions.get(), out->write.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(actions.get(), err->write.get(), STDERR_FILENO);
    // Nothing else of ours reaches the program, not even a file some library opened without
    // close-on-exec.
    ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::filesystem::path& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    // A program that may have to be ended gets a group of its own, so whatever it started
    // ends with it.
    // It starts with the default handling of SIGPIPE, which this program ignores.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t defaults;
    ::sigemptyset(&defaults);
    ::sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGDEF;
    if (time_limit) {
        ::posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    ::posix_spawnattr_setflags(&attributes, flags);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawnp(&pid, program.c_str(), actions.get(), &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        return util::Error::text(system_text(spawned));
    }
    out->write.reset();
    err->write.reset();

    ProgramOutput result;
    const bool drained = drain(out->read, err->read, result, deadline);
    auto ended = drained ? wait_until(pid, deadline)
                         : util::Result<std::optional<int>>(std::optional<int>());
    if (!ended.ok()) {
        return std::move(ended).error();
    }
    if (!*ended) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return util::Error::text("the program did not end within " +
                                 std::to_string(time_limit->count()) + " ms");
    }
    const int status = **ended;
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.exit_code = 128 + WTERMSIG(status);
    } else {
        result.exit_code = -1;
    }
    return result;
}

}  // namespace core::platform
