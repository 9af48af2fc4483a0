/*
 * Turns SIGINT, SIGTERM and SIGHUP into ordinary calls on a thread. The handler writes the signal
 * number into a pipe, and a reader thread takes it out and makes the request, free of the limits
 * on code inside a handler. A process-wide descriptor links the two and admits one watch at a
 * time. Ending a watch restores the earlier handlers, stops the reader and closes the pipe, in
 * that order.
 */
#include "platform/stop_signal.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/stop_call.h"

namespace core::platform {

namespace {

// A signal handler can reach nothing but process-wide state: the write end of the watch's
// pipe, or -1 while no watch lives.
std::atomic<int> g_wake_fd{-1};

// No signal has number 0, so this byte cannot be mistaken for one.
constexpr char kQuit = 0;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void on_signal(int signal) {
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const int fd = g_wake_fd.load();
    if (fd >= 0) {
        const char byte = static_cast<char>(signal);
        (void)!::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

struct StopSignalWatch::State {
    int read_fd = -1;
    int write_fd = -1;
    struct sigaction previous[std::size(kSignals)]{};
    StopCall call;
    std::atomic<int> last_signal{0};
    std::thread reader;

    // Puts the earlier handling back, then lets the reader turn what it was sent into
    // requests and end.
    void end() {
        // False once this watch has ended, or when its thread failed to start, so end() can run
        // twice and never installs a previous[] that was not filled in.
        if (g_wake_fd.load() == write_fd) {
            for (std::size_t i = 0; i < std::size(kSignals); ++i) {
                ::sigaction(kSignals[i], &previous[i], nullptr);
            }
            // Cleared after the handlers are restored, so a signal caught in between still has a
            // pipe to reach.
            g_wake_fd.store(-1);
        }
        if (reader.joinable()) {
            (void)!::write(write_fd, &kQuit, 1);
            reader.join();
        }
    }

    ~State() {
        // Joins the reader before its descriptors are closed.
        end();
        ::close(read_fd);
        ::close(write_fd);
    }
};

StopSignalWatch::StopSignalWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}
StopSignalWatch::StopSignalWatch(StopSignalWatch&&) noexcept = default;
StopSignalWatch& StopSignalWatch::operator=(StopSignalWatch&&) noexcept = default;
StopSignalWatch::~StopSignalWatch() = default;

util::Result<StopSignalWatch> StopSignalWatch::start() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return util::Error::text(std::system_category().message(errno));
    }
    int expected = -1;
    // Claims the single slot before any handler changes; a second watch fails here and leaves the
    // first untouched.
    if (!g_wake_fd.compare_exchange_strong(expected, fds[1])) {
        ::close(fds[0]);
        ::close(fds[1]);
        return util::Error::text("A stop signal watch is running already");
    }
    auto state = std::make_unique<State>();
    state->read_fd = fds[0];
    state->write_fd = fds[1];
    try {
        // The raw pointer stays valid when the watch is moved, because State itself stays put on
        // the heap.
        state->reader = std::thread([fd = fds[0], raw = state.get()] {
            for (;;) {
                char byte = kQuit;
                const ssize_t n = ::read(fd, &byte, 1);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0 || byte == kQuit) {
                    return;
                }
                // Stored before the request, so code acting on the request can find the signal's
                // number.
                raw->last_signal.store(static_cast<unsigned char>(byte));
                raw->call.request();
            }
        });
    } catch (const std::system_error& e) {
        // Nothing is watched yet: the handling the process started with stays.
        g_wake_fd.store(-1);
        return util::Error::text(fmt::format("cannot start a thread: {}", e.what()));
    }
    // Handlers go in last, when the pipe and its reader are ready for them.
    struct sigaction action {};
    action.sa_handler = &on_signal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], &action, &state->previous[i]);
    }
    return StopSignalWatch(std::move(state));
}

util::Result<StopSignalWatch> StopSignalWatch::start(std::function<void()> on_stop) {
    auto watch = start();
    if (watch.ok()) {
        watch->on_stop(std::move(on_stop));
    }
    return watch;
}

void StopSignalWatch::on_stop(std::function<void()> call) {
    state_->call.set(std::move(call));
}

bool StopSignalWatch::requested() const {
    return state_->call.requested();
}

void StopSignalWatch::hand_back(StopSignalWatch watch) {
    const std::unique_ptr<State> state = std::move(watch.state_);
    // Must come before raise(): with the earlier handling back, the signal reaches that instead of
    // on_signal. After SIGINT and then SIGTERM, the one raised is SIGTERM.
    state->end();
    if (state->call.kept()) {
        ::raise(state->last_signal.load());
    }
}

void ignore_broken_pipe() {
    struct sigaction action {};
    // Writing to a closed pipe or socket then fails with EPIPE instead of ending the process.
    action.sa_handler = SIG_IGN;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace core::platform
