#include "platform/stop_signal.h"

#include <windows.h>

#include <mutex>
#include <utility>

namespace core::platform {

struct StopSignalWatch::State {
    std::function<void()> on_stop;
    bool registered = false;
    ~State();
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
            std::lock_guard lock(g_mutex);
            if (g_state == nullptr) {
                return FALSE;
            }
            g_state->on_stop();
            return TRUE;
        }
        default:
            return FALSE;
    }
}

}  // namespace

StopSignalWatch::State::~State() {
    if (!registered) {
        return;
    }
    ::SetConsoleCtrlHandler(&on_console_event, FALSE);
    std::lock_guard lock(g_mutex);
    g_state = nullptr;
}

StopSignalWatch::StopSignalWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}
StopSignalWatch::StopSignalWatch(StopSignalWatch&&) noexcept = default;
StopSignalWatch& StopSignalWatch::operator=(StopSignalWatch&&) noexcept = default;
StopSignalWatch::~StopSignalWatch() = default;

util::Result<StopSignalWatch> StopSignalWatch::start(std::function<void()> on_stop) {
    auto state = std::make_unique<State>();
    state->on_stop = std::move(on_stop);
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

void ignore_broken_pipe() {}

}  // namespace core::platform
