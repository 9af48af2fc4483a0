#include "platform/piped_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace core::platform {

namespace {

using Clock = std::chrono::steady_clock;

std::string system_text(int code) {
    return std::system_category().message(code);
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

class SpawnAttributes {
  public:
    SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

  private:
    posix_spawnattr_t attributes_;
};

// A write into a pipe whose reader is gone raises SIGPIPE, which ends the process unless
// handled. Blocked on this thread alone for the write, and a SIGPIPE the write raised is
// taken off again, so the write just fails with EPIPE and no process-wide handler changes.
ssize_t write_without_sigpipe(int fd, const std::uint8_t* data, std::size_t size) {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t old_mask;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
    sigset_t pending;
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;

    const ssize_t written = ::write(fd, data, size);
    const int error = errno;
    if (written < 0 && error == EPIPE && !was_pending) {
        const timespec no_wait{};
        while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    errno = error;
    return written;
}

int exit_code_of(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

int poll_milliseconds(Clock::duration left) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, 60'000));
}

}  // namespace

struct PipedChild::Impl {
    pid_t pid = 0;
    int input = -1;
    // Guards the reaping: once reaped, the id may belong to another process, so nothing is
    // sent to it any more.
    mutable std::mutex mutex;
    std::optional<int> exit_code;

    void close_input() {
        if (input >= 0) {
            ::close(input);
            input = -1;
        }
    }

    // Reaps the program when it has ended; false while it runs. Called with the mutex held.
    util::Result<bool> reap_if_ended() {
        if (exit_code) {
            return true;
        }
        int status = 0;
        pid_t reaped = 0;
        while ((reaped = ::waitpid(pid, &status, WNOHANG)) < 0) {
            if (errno != EINTR) {
                return util::Error::text(system_text(errno));
            }
        }
        if (reaped == 0) {
            return false;
        }
        exit_code = exit_code_of(status);
        return true;
    }
};

PipedChild::PipedChild(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PipedChild::PipedChild(PipedChild&&) noexcept = default;
PipedChild& PipedChild::operator=(PipedChild&& other) noexcept {
    if (this != &other) {
        PipedChild old(std::move(*this));
        impl_ = std::move(other.impl_);
    }
    return *this;
}

PipedChild::~PipedChild() {
    if (!impl_) {
        return;
    }
    impl_->close_input();
    kill();
}

util::Result<PipedChild> PipedChild::start(const std::filesystem::path& program,
                                           const std::vector<std::filesystem::path>& arguments) {
    // Close-on-exec, so a program started by another thread at the same moment never holds
    // our end open; the child's copy made by dup2 loses the flag. Our end does not block, so
    // a writer can give up on a program that stopped reading.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return util::Error::text(system_text(errno));
    }
    auto impl = std::make_unique<Impl>();
    impl->input = fds[1];
    const int read_end = fds[0];
    ::fcntl(impl->input, F_SETFL, ::fcntl(impl->input, F_GETFL) | O_NONBLOCK);

    FileActions actions;
    ::posix_spawn_file_actions_adddup2(actions.get(), read_end, STDIN_FILENO);
    ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Nothing else of ours reaches the program (a log it held would stay allocated after its
    // deletion for as long as the program runs).
    ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

    // A group of its own, so ending it ends whatever it started too, and a terminal's
    // interrupt reaches this process alone, which then ends the program's input in order.
    // Signals this process blocks or ignores are not passed on.
    SpawnAttributes attributes;
    sigset_t defaults;
    sigset_t none;
    ::sigfillset(&defaults);
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    ::posix_spawnattr_setsigmask(attributes.get(), &none);
    ::posix_spawnattr_setpgroup(attributes.get(), 0);
    ::posix_spawnattr_setflags(
        attributes.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::filesystem::path& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    const int spawned = ::posix_spawnp(&impl->pid, program.c_str(), actions.get(), attributes.get(),
                                       argv.data(), environ);
    ::close(read_end);
    if (spawned != 0) {
        impl->close_input();
        impl->exit_code = -1;  // nothing to reap
        return util::Error::text(system_text(spawned));
    }
    return PipedChild(std::move(impl));
}

std::uint32_t PipedChild::pid() const {
    return static_cast<std::uint32_t>(impl_->pid);
}

util::Result<std::size_t> PipedChild::write(std::span<const std::uint8_t> bytes,
                                            std::chrono::milliseconds stall_limit) {
    std::size_t taken = 0;
    auto deadline = Clock::now() + stall_limit;
    while (taken < bytes.size()) {
        if (impl_->input < 0) {
            return util::Error::text("the program's input is closed");
        }
        const ssize_t written =
            write_without_sigpipe(impl_->input, bytes.data() + taken, bytes.size() - taken);
        if (written > 0) {
            taken += static_cast<std::size_t>(written);
            deadline = Clock::now() + stall_limit;
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return util::Error::text(system_text(errno));
        }
        // The pipe is full: wait for the program to take some.
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            return taken;
        }
        pollfd room{impl_->input, POLLOUT, 0};
        if (::poll(&room, 1, poll_milliseconds(left)) < 0 && errno != EINTR) {
            return util::Error::text(system_text(errno));
        }
        // A broken pipe shows as POLLERR; the next write reports it.
    }
    return taken;
}

void PipedChild::close_input() {
    impl_->close_input();
}

bool PipedChild::input_open() const {
    return impl_->input >= 0;
}

util::Result<std::optional<int>> PipedChild::wait_for(std::chrono::milliseconds limit) {
    impl_->close_input();
    const auto deadline = Clock::now() + limit;
    auto pause = std::chrono::milliseconds(1);
    while (true) {
        {
            std::lock_guard lock(impl_->mutex);
            auto ended = impl_->reap_if_ended();
            if (!ended.ok()) {
                return std::move(ended).error();
            }
            if (*ended) {
                return impl_->exit_code;
            }
        }
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            return std::optional<int>();
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, left));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

void PipedChild::kill() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->exit_code) {
        return;
    }
    // The group first; the program itself too, should it have left its group.
    ::kill(-impl_->pid, SIGKILL);
    ::kill(impl_->pid, SIGKILL);
    int status = 0;
    while (::waitpid(impl_->pid, &status, 0) < 0) {
        if (errno != EINTR) {
            impl_->exit_code = -1;
            return;
        }
    }
    impl_->exit_code = exit_code_of(status);
}

}  // namespace core::platform
