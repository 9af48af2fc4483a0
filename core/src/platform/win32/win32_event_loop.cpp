/*
 * Runs the Windows message loop of one thread and feeds window events and posted user messages to
 * a handler through a dispatcher. Other threads queue a message in the proxy, which posts a
 * wake-up to a hidden message-only window; its procedure then drains the queue on the loop's
 * thread. The loop and its windows share a state object, whose dispatcher pointer is set just for
 * the duration of a run. A loop is created, run once and destroyed, and a process-wide flag keeps
 * a second one from existing beside it.
 */
#include "platform/win32/win32_event_loop.h"

#include "platform/win32/error_text.h"
#include "platform/win32/win32_dpi.h"
#include "platform/win32/win32_window.h"

#include <fmt/format.h>

#include <atomic>
#include <optional>

namespace core::platform {

namespace {

// Set by create() and cleared by the destructor of the shared state, not of the loop.
std::atomic<bool> loop_exists{false};

util::Error last_error(const char* call) {
    return util::Error::text(fmt::format("{} failed: {}", call, win32::error_text(GetLastError())));
}

bool register_class(HINSTANCE instance, const wchar_t* name, WNDPROC procedure) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.lpszClassName = name;
    // Classes are never unregistered here, so a later loop in the same process finds them in
    // place; that counts as success.
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

Win32LoopState::~Win32LoopState() {
    loop_exists = false;
}

util::Result<std::unique_ptr<EventLoop>> create_event_loop() {
    auto loop = Win32EventLoop::create();
    if (!loop.ok()) {
        return std::move(loop).error();
    }
    return std::unique_ptr<EventLoop>(std::move(loop).value());
}

util::Result<std::unique_ptr<Win32EventLoop>> Win32EventLoop::create() {
    // The exchange tests and sets in one step, so of two threads racing here just one sees false.
    if (loop_exists.exchange(true)) {
        return util::Error::text("an event loop already exists in this process");
    }
    // From here on the state owns the flag and gives it back when the last window is gone.
    auto state = std::make_shared<Win32LoopState>(GetModuleHandleW(nullptr), GetCurrentThreadId());
    // Comes before the first window, since awareness can no longer be changed once windows exist.
    enable_per_monitor_dpi_awareness();
    if (!register_class(state->instance, kLoopWindowClass, &Win32EventLoop::message_window_proc)) {
        return last_error("RegisterClassExW");
    }
    if (!register_class(state->instance, kWindowClass, &win32_window_proc)) {
        return last_error("RegisterClassExW");
    }
    // The constructor is private, which rules out make_unique. From here on, an early return
    // destroys the loop and with it whatever has been set up.
    std::unique_ptr<Win32EventLoop> loop(new Win32EventLoop(std::move(state)));
    loop->wake_message_ = RegisterWindowMessageW(L"KorvelEventLoopWake");
    if (loop->wake_message_ == 0) {
        return last_error("RegisterWindowMessageW");
    }
    // The last argument reaches message_window_proc in WM_NCCREATE, which ties the window to this
    // loop.
    loop->message_window_ = CreateWindowExW(0, kLoopWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                            nullptr, loop->state_->instance, loop.get());
    if (loop->message_window_ == nullptr) {
        return last_error("CreateWindowExW");
    }
    loop->proxy_ = std::make_shared<QueuedEventLoopProxy>(
        [window = loop->message_window_, message = loop->wake_message_] {
            return PostMessageW(window, message, 0, 0) != FALSE;
        });
    return loop;
}

Win32EventLoop::Win32EventLoop(std::shared_ptr<Win32LoopState> state)
    : state_(std::move(state)), dispatcher_(*this) {}

Win32EventLoop::~Win32EventLoop() {
    // The proxy is closed first, so that it stops posting to a window about to go. It is null when
    // create() failed before making it.
    if (proxy_) {
        proxy_->close();
    }
    state_->dispatcher = nullptr;
    if (message_window_ != nullptr) {
        // DestroyWindow still sends messages to the procedure; with the pointer cleared they get
        // default handling instead of reaching a loop under destruction.
        SetWindowLongPtrW(message_window_, GWLP_USERDATA, 0);
        DestroyWindow(message_window_);
    }
}

LRESULT CALLBACK Win32EventLoop::message_window_proc(HWND hwnd, UINT message, WPARAM wparam,
                                                     LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    auto* loop = reinterpret_cast<Win32EventLoop*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages that arrive before WM_NCCREATE, or after the pointer was cleared, find no loop
    // here.
    if (loop != nullptr && message == loop->wake_message_) {
        loop->drain_user_messages();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

util::Result<std::shared_ptr<Window>> Win32EventLoop::create_window(
    const WindowAttributes& attributes) {
    // Windows delivers a window's messages to the thread that created it, and this loop reads just
    // its own thread's queue.
    if (GetCurrentThreadId() != state_->thread_id) {
        return util::Error::text("windows are created on the event loop's thread");
    }
    auto window = Win32Window::create(state_, attributes);
    if (!window.ok()) {
        return std::move(window).error();
    }
    // Creation already sent a WM_SIZE, but a hidden window may get none: report the size once
    // more so the engine always learns its viewport.
    const PhysicalSize size = (*window)->inner_size();
    dispatcher_.window_event(WindowEvent{WindowEvent::Resized{size.width, size.height}});
    return std::shared_ptr<Window>(std::move(window).value());
}

util::Result<void> Win32EventLoop::run(EventLoopHandler& handler) {
    if (ran_) {
        return util::Error::text("the event loop has already run");
    }
    // Checked before `ran_` is set, so a call from the wrong thread does not use up the one run.
    if (GetCurrentThreadId() != state_->thread_id) {
        return util::Error::text("the event loop runs on the thread that created it");
    }
    ran_ = true;
    state_->dispatcher = &dispatcher_;
    dispatcher_.begin(handler);
    dispatcher_.resumed();

    std::optional<util::Error> failure;
    while (!dispatcher_.exiting()) {
        // Also catches messages whose wake-up could not be posted (a full message queue).
        drain_user_messages();
        if (dispatcher_.exiting()) {
            break;
        }
        MSG message;
        // The null window takes in messages for every window of this thread, and thread messages
        // too. The result has three cases: -1 for failure, 0 for WM_QUIT, and otherwise a message.
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == -1) {
            failure = last_error("GetMessageW");
            break;
        }
        if (got == 0) {
            break;  // WM_QUIT: the thread was asked to end
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    // Detached before end(), which may throw: the state then no longer points at the dispatcher
    // and the proxy is already closed.
    state_->dispatcher = nullptr;
    proxy_->close();
    dispatcher_.end();  // throws what the handler threw
    if (failure) {
        return *failure;
    }
    return util::Ok();
}

void Win32EventLoop::drain_user_messages() {
    for (auto& message : proxy_->take_all()) {
        // A handler may ask to exit in the middle of a batch; the rest of that batch is discarded.
        if (dispatcher_.exiting()) {
            return;
        }
        dispatcher_.user_message(std::move(message));
    }
}

}  // namespace core::platform
