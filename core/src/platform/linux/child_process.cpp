/*
 * Starts a program with a pipe as its standard input and follows it until it ends. spawn keeps the
 * write end in input_ and the process id in id_; write_input feeds the pipe and close_input gives
 * the child its end of input. try_wait and kill_and_wait store the result in status_. Once that is
 * set neither touches the id again, because the system may give a reaped id to another process.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

extern char** environ;

namespace core::platform {

namespace {

util::Error system_error(int code) {
    return util::Error::text(std::system_category().message(code));
}

// WEXITSTATUS means something only for a normal exit, so the signal case is tested first: exit
// code 3 gives {false, 3}, death by SIGKILL gives {true, 9}.
ExitStatus status_of(int status) {
    if (WIFSIGNALED(status)) {
        return ExitStatus{true, static_cast<std::uint32_t>(WTERMSIG(status))};
    }
    return ExitStatus{false, static_cast<std::uint32_t>(WEXITSTATUS(status))};
}

}  // namespace

util::Result<ChildProcess> ChildProcess::spawn(const std::filesystem::path& program,
                                               const std::vector<std::string>& arguments) {
    // Close-on-exec on both ends: a program another thread starts at the same moment must
    // never hold our write end, or our child would not see the end of its input.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return system_error(errno);
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    // Nothing else of ours reaches the program, not even a file some library opened without
    // close-on-exec.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    // The child starts with the default disposition of every signal this process ignores
    // (this program ignores SIGPIPE) and with none blocked.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigset_t none;
    ::sigemptyset(&defaults);
    ::sigaddset(&defaults, SIGPIPE);
    ::sigaddset(&defaults, SIGINT);
    ::sigaddset(&defaults, SIGTERM);
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::string path = program.string();
    std::vector<char*> argv;
    // Two more than the arguments: the program's name in front and the terminating null.
    argv.reserve(arguments.size() + 2);
    argv.push_back(path.data());
    for (const std::string& argument : arguments) {
        // These pointers borrow from the caller's strings, which outlive the spawn call; the cast
        // only satisfies its signature.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    // A program name without a slash is looked up in PATH. The parent's copy of the read end is
    // closed afterwards, so that writing fails once the child's end is gone instead of filling a
    // pipe nobody reads.
    const int spawned =
        ::posix_spawnp(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    // posix_spawnp returns its error code, so errno is not consulted.
    if (spawned != 0) {
        ::close(fds[1]);
        return system_error(spawned);
    }
    ChildProcess child;
    child.id_ = static_cast<std::uint32_t>(pid);
    child.input_ = fds[1];
    return child;
}

util::Result<void> ChildProcess::write_input(std::string_view bytes) {
    if (input_ == kNoHandle) {
        return util::Error::text("The standard input of the program is closed");
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(static_cast<int>(input_), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Taken before close_input, whose close can change errno. After a failed write the
            // input stays closed and later calls report that.
            auto error = system_error(errno);
            close_input();
            return error;
        }
        done += static_cast<std::size_t>(n);
    }
    return util::Ok();
}

// Resetting the handle makes a second call harmless and keeps a reused descriptor number from
// being closed.
void ChildProcess::close_input() {
    if (input_ != kNoHandle) {
        ::close(static_cast<int>(input_));
        input_ = kNoHandle;
    }
}

util::Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
    if (status_ || id_ == 0) {
        return status_;
    }
    int status = 0;
    pid_t reaped = 0;
    do {
        // WNOHANG returns 0 while the child still runs, which becomes an absent status below.
        reaped = ::waitpid(static_cast<pid_t>(id_), &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped < 0) {
        return system_error(errno);
    }
    if (reaped == 0) {
        return std::optional<ExitStatus>();
    }
    status_ = status_of(status);
    return status_;
}

void ChildProcess::kill_and_wait() {
    if (status_ || id_ == 0) {
        return;
    }
    ::kill(static_cast<pid_t>(id_), SIGKILL);
    int status = 0;
    pid_t reaped = 0;
    do {
        // Blocks until the killed child is reaped, so it does not linger as a zombie.
        reaped = ::waitpid(static_cast<pid_t>(id_), &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == static_cast<pid_t>(id_)) {
        status_ = status_of(status);
    }
}

// Closes only the pipe; the child is neither signalled nor waited for.
void ChildProcess::release() noexcept {
    close_input();
}

}  // namespace core::platform
