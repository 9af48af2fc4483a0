#include "platform/piped_child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

extern char** environ;

namespace core::platform {

namespace {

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

}  // namespace

struct PipedChild::Impl {
    pid_t pid = 0;
    int input = -1;
    bool waited = false;

    void close_input() {
        if (input >= 0) {
            ::close(input);
            input = -1;
        }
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
    if (!impl_->waited) {
        ::kill(impl_->pid, SIGKILL);
        int status = 0;
        while (::waitpid(impl_->pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

util::Result<PipedChild> PipedChild::start(const std::filesystem::path& program,
                                           const std::vector<std::filesystem::path>& arguments) {
    // Close-on-exec, so a program started by another thread at the same moment never holds
    // our end open; the child's copy made by dup2 loses the flag.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return util::Error::text(system_text(errno));
    }
    auto impl = std::make_unique<Impl>();
    impl->input = fds[1];
    const int read_end = fds[0];

    FileActions actions;
    ::posix_spawn_file_actions_adddup2(actions.get(), read_end, STDIN_FILENO);
    ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::filesystem::path& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    const int spawned =
        ::posix_spawnp(&impl->pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
    ::close(read_end);
    if (spawned != 0) {
        impl->close_input();
        impl->waited = true;  // nothing to reap
        return util::Error::text(system_text(spawned));
    }
    return PipedChild(std::move(impl));
}

util::Result<void> PipedChild::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        if (impl_->input < 0) {
            return util::Error::text("the program's input is closed");
        }
        const ssize_t written = write_without_sigpipe(impl_->input, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return util::Error::text(system_text(errno));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return util::Ok();
}

void PipedChild::close_input() {
    impl_->close_input();
}

bool PipedChild::input_open() const {
    return impl_->input >= 0;
}

util::Result<int> PipedChild::wait() {
    impl_->close_input();
    if (impl_->waited) {
        return util::Error::text("the program was already waited for");
    }
    int status = 0;
    while (::waitpid(impl_->pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return util::Error::text(system_text(errno));
        }
    }
    impl_->waited = true;
    return exit_code_of(status);
}

}  // namespace core::platform
