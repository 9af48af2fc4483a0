#include "platform/stop_signal.h"

#include <windows.h>

#include <mutex>
#include <utility>

#include "platform/stop_call.h"

namespace core::platform {

struct StopSignalWatch::State {
    StopCall call;
    bool registered = false;
    void end();
    ~State() { end(); }
};

namespace {

// The console calls its handlers with no user data: the watch they serve is process-wide.
std::mutex g_mutex;
StopSignalWatch::State* g_state = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT: {
            {
                std::lock_guard lock(g_mutex);
                if (g_state == nullptr) {
                    return FALSE;
                }
                g_state->call.request();
            }
            if (event == CTRL_CLOSE_EVENT) {
                // The system ends the process as soon as this returns (or after its own
                // grace): waiting here is what lets the shutdown run. The end of the
                // process ends this wait too.
                ::Sleep(INFINITE);
            }
            return TRUE;
        }
        default:
            return FALSE;
    }
}

}  // namespace

void StopSignalWatch::State::end() {
    if (!registered) {
        return;
    }
    registered = false;
    ::SetConsoleCtrlHandler(&on_console_event, FALSE);
    std::lock_guard lock(g_mutex);
    g_state = nullptr;
}

StopSignalWatch::StopSignalWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}
StopSignalWatch::StopSignalWatch(StopSignalWatch&&) noexcept = default;
StopSignalWatch& StopSignalWatch::operator=(StopSignalWatch&&) noexcept = default;
StopSignalWatch::~StopSignalWatch() = default;

util::Result<StopSignalWatch> StopSignalWatch::start() {
    auto state = std::make_unique<State>();
    {
        std::lock_guard lock(g_mutex);
        if (g_state != nullptr) {
            return util::Error::text("A stop signal watch is running already");
        }
        g_state = state.get();
        state->registered = true;
    }
    ::SetConsoleCtrlHandler(&on_console_event, TRUE);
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
    state->end();
    if (state->call.kept()) {
        // What the console's own handler does with the request.
        ::ExitProcess(STATUS_CONTROL_C_EXIT);
    }
}

void ignore_broken_pipe() {}

}  // namespace core::platform
