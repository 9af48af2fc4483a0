/*
 * Runs the background window on Windows: picks the monitor, makes a child window among the shell's
 * desktop windows, hands it to the engine through the hub, and pumps messages until the window is
 * destroyed. Mouse input comes through a system-wide hook, as the icons may lie over the window;
 * sizes, session locks and the end come through the window procedure. Both reach the hub and the
 * monitor's place through one shared state. request_end() closes the window from outside that
 * loop.
 */
#include "background/host_window.h"

#include <windows.h>
#include <wtsapi32.h>

#include <array>
#include <mutex>
#include <string_view>

#include "background/choose_monitor.h"
#include "background/host_attach.h"
#include "background/input/pointer_position.h"
#include "background/raw_window.h"
#include "background/windows/display_watch.h"
#include "background/windows/shell_windows.h"
#include "platform/monitors.h"
#include "settings.h"
#include "util/log.h"

namespace drelvane::background {

namespace {

constexpr const char* kTarget = "drelvane::background::windows";

using core::engine::MessageHub;
using core::engine::MessageTarget;
namespace msg = core::engine::msg;

constexpr const wchar_t* kClassName = L"KorvelDrelvaneBackground";
constexpr const wchar_t* kTitle = L"Korvel Drelvane";

// What the window procedure and the low-level mouse hook share with the host-window thread.
// Neither callback carries user data, so this is process-wide: one host window per process.
struct HostInputState {
    // Guards `hub` and `monitor`. It is not recursive, so it must not be held across a call that
    // can run host_wnd_proc, which locks it through state_hub().
    std::mutex mutex;
    std::shared_ptr<const MessageHub> hub;  // set once; the first value stays
    ScreenRect monitor;
    // Null while no host runs; is_desktop_point() then goes by class names alone.
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> pressed{false};
};

HostInputState& input_state() {
    static HostInputState state;
    return state;
}

// Returns a shared copy, so the hub stays alive while the caller sends without the lock. Null
// until run_host_window() has first stored one.
std::shared_ptr<const MessageHub> state_hub() {
    HostInputState& state = input_state();
    std::lock_guard lock(state.mutex);
    return state.hub;
}

// True for the host window itself and for the shell's desktop windows, the icons included: a
// press on an icon is a press on the desktop (the shell still gets it).
bool is_desktop_point(std::int32_t x, std::int32_t y) {
    HWND window = ::WindowFromPoint(POINT{x, y});
    if (window == nullptr) {
        return false;
    }
    if (window == input_state().window.load()) {
        return true;
    }
    std::array<wchar_t, 64> name{};
    const int length = ::GetClassNameW(window, name.data(), static_cast<int>(name.size()));
    // A failed call gives length 0 and so an empty name, which matches none of the classes; a name
    // cut at 63 characters matches none either.
    const std::wstring_view cls(name.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
    return cls == L"WorkerW" || cls == L"Progman" || cls == L"SHELLDLL_DefView" ||
           cls == L"SysListView32";
}

// Windows calls this on the thread that installed it, while that thread gets messages, and input
// waits for it to return. It must therefore stay short.
LRESULT CALLBACK mouse_hook_proc(int code, WPARAM message, LPARAM data) {
    if (code >= 0) {
        if (auto hub = state_hub()) {
            const auto* mouse = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
            HostInputState& state = input_state();
            ScreenRect monitor;
            {
                // Only the copy is made under the lock, so the window lookup and the send below
                // run without it.
                std::lock_guard lock(state.mutex);
                monitor = state.monitor;
            }
            // Stays empty for other buttons and the wheel, which are passed on without an event.
            std::optional<DesktopMouse> event;
            if (message == WM_LBUTTONDOWN) {
                event = DesktopMouse::LeftDown;
            } else if (message == WM_MOUSEMOVE) {
                event = DesktopMouse::Move;
            } else if (message == WM_LBUTTONUP) {
                event = DesktopMouse::LeftUp;
            }
            if (event) {
                const auto sent =
                    desktop_pointer_event(*event, monitor, mouse->pt.x, mouse->pt.y, state.pressed,
                                          &is_desktop_point, touch_animation_active());
                if (sent) {
                    hub->send(MessageTarget::Main, *sent);
                }
            }
        }
    }
    // Never swallowed: the desktop and every window still get the input.
    return ::CallNextHookEx(nullptr, code, message, data);
}

LRESULT CALLBACK host_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_DESTROY:
            // Reached when WM_CLOSE makes DefWindowProcW destroy the window, or when the shell
            // destroys the parent. The engine is told to shut down, and the quit message ends the
            // loop in run_host_window().
            if (auto hub = state_hub()) {
                hub->send(MessageTarget::Main, msg::Shutdown{});
            }
            ::PostQuitMessage(0);
            return 0;
        case WM_SIZE:
            if (auto hub = state_hub()) {
                // The low word is the new client width, the high word its height.
                send_host_resize(*hub, LOWORD(lparam), HIWORD(lparam), 1.0f);
            }
            return 0;
        case WM_WTSSESSION_CHANGE:
            // Arrives only because the window registered for session notifications. Session events
            // other than lock and unlock send nothing.
            if (auto hub = state_hub(); hub && unlock_animation_active()) {
                if (wparam == WTS_SESSION_LOCK) {
                    hub->send(MessageTarget::Main, msg::Presence{2});
                } else if (wparam == WTS_SESSION_UNLOCK) {
                    hub->send(MessageTarget::Main, msg::Presence{3});
                }
            }
            return 0;
        default:
            return ::DefWindowProcW(window, message, wparam, lparam);
    }
}

// Sets the desktop's picture again so that the shell repaints where the host window was, but
// only with a path it really gave, and without writing it to the user's profile.
void repaint_desktop() {
    std::array<wchar_t, MAX_PATH> wallpaper{};
    if (!::SystemParametersInfoW(SPI_GETDESKWALLPAPER, static_cast<UINT>(wallpaper.size()),
                                 wallpaper.data(), 0) ||
        wallpaper[0] == L'\0') {
        return;
    }
    ::SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, wallpaper.data(), 0);
}

// A child window is placed relative to its parent's client area, not to the screen. With the
// parent's origin at screen x = -1920, a monitor from 0 to 1920 maps to 1920 to 3840. The two
// points converted are the rectangle's corners.
RECT client_rect(const ScreenRect& monitor, HWND parent) {
    RECT mapped{monitor.left, monitor.top, monitor.right, monitor.bottom};
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&mapped), 2);
    return mapped;
}

// After a display change: the monitor, found again by name, may have a new place or size
// (WM_SIZE then gives the engine the new viewport). A monitor that is gone stays where it
// was; the supervisor ends its host.
void follow_monitor(const std::optional<std::string>& output, HWND window, HWND parent) {
    const auto monitor = choose_monitor(core::platform::list_monitors(), output);
    if (!monitor.ok()) {
        return;
    }
    const ScreenRect rect{monitor->left, monitor->top, monitor->right, monitor->bottom};
    HostInputState& state = input_state();
    {
        // The lock ends before SetWindowPos, which sends WM_SIZE straight to host_wnd_proc on this
        // thread; that would lock the same mutex again.
        std::lock_guard lock(state.mutex);
        if (state.monitor == rect) {
            return;
        }
        state.monitor = rect;
    }
    const RECT mapped = client_rect(rect, parent);
    KLOG_INFO(kTarget, "Monitor {} is now {}x{} at {},{}", monitor->name, rect.right - rect.left,
              rect.bottom - rect.top, rect.left, rect.top);
    ::SetWindowPos(window, nullptr, mapped.left, mapped.top, mapped.right - mapped.left,
                   mapped.bottom - mapped.top, SWP_NOACTIVATE | SWP_NOZORDER);
}

}  // namespace

HostWindowControl::HostWindowControl() = default;
HostWindowControl::~HostWindowControl() = default;

// The flag is set before the handle is read, and run_host_window() sets the handle before it reads
// the flag. Whichever side comes second thus sees the other, and a request made before the window
// exists is not lost. The message is posted, so any thread may call this without waiting.
void HostWindowControl::request_end() {
    end_requested_.store(true);
    if (const std::uintptr_t window = wake_.load()) {
        ::PostMessageW(reinterpret_cast<HWND>(window), WM_CLOSE, 0, 0);
    }
}

// Blocks the calling thread until the window is gone. A missing monitor, shell parent or window is
// returned as an error; a missing mouse hook is only logged, and the window runs without desktop
// clicks.
core::util::Result<void> run_host_window(const std::optional<std::string>& output,
                                         std::shared_ptr<const MessageHub> hub,
                                         HostWindowControl& control) {
    HostInputState& state = input_state();
    {
        std::lock_guard lock(state.mutex);
        // Stored before the window is made, because CreateWindowExW already sends messages to
        // host_wnd_proc, which looks for the hub.
        if (!state.hub) {
            state.hub = hub;
        }
    }
    auto monitor = choose_monitor(core::platform::list_monitors(), output);
    if (!monitor.ok()) {
        return monitor.error();
    }
    // Monitor and parent are both found before anything is created, so these failures leave
    // nothing to undo.
    auto shell = find_shell_parent();
    if (!shell.ok()) {
        return shell.error();
    }

    const RECT mapped = client_rect(
        ScreenRect{monitor->left, monitor->top, monitor->right, monitor->bottom}, shell->parent);
    const int width = mapped.right - mapped.left;
    const int height = mapped.bottom - mapped.top;

    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &host_wnd_proc;
    window_class.hInstance = instance;
    window_class.lpszClassName = kClassName;
    ::RegisterClassW(&window_class);  // a second host on this thread finds it registered

    const DWORD ex_style = WS_EX_NOACTIVATE | (shell->layered ? WS_EX_LAYERED : 0);
    HWND window = ::CreateWindowExW(
        ex_style, kClassName, kTitle, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
        mapped.left, mapped.top, width, height, shell->parent, nullptr, instance, nullptr);
    if (window == nullptr) {
        return core::util::Error::text("CreateWindowExW failed");
    }
    // A layered window stays invisible until its attributes are set; alpha 255 makes it fully
    // opaque. A new child starts on top of its siblings, so it is then moved directly beneath
    // `behind`, the view with the icons, which it would otherwise cover.
    if (shell->layered) {
        ::SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA);
        ::SetWindowPos(window, shell->behind, mapped.left, mapped.top, width, height,
                       SWP_NOACTIVATE);
    }
    {
        // The monitor and the window are set before the hook is installed, so its first event
        // already has both.
        std::lock_guard lock(state.mutex);
        state.monitor = ScreenRect{monitor->left, monitor->top, monitor->right, monitor->bottom};
    }
    state.window.store(window);

    // Thread 0 means input for the whole desktop. The hook is served by the message loop below and
    // stops working if this thread stops pumping.
    HHOOK hook = ::SetWindowsHookExW(WH_MOUSE_LL, &mouse_hook_proc, instance, 0);
    if (hook == nullptr) {
        KLOG_WARN(kTarget, "Mouse hook unavailable, desktop clicks will not reach the drelvane");
    }
    ::WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION);
    KLOG_INFO(kTarget, "Windows background window on {} {}x{} (24H2 layout: {})", monitor->name,
              width, height, shell->layered);

    // Sizes are held at 0 or more before the cast: -1 would otherwise become 4294967295.
    attach_host_window(
        *hub,
        std::make_shared<const RawWindow>(reinterpret_cast<std::uintptr_t>(window),
                                          reinterpret_cast<std::uintptr_t>(instance)),
        static_cast<std::uint32_t>(width > 0 ? width : 0),
        static_cast<std::uint32_t>(height > 0 ? height : 0), 1.0f);

    const HWND parent = shell->parent;
    // Made on this thread so that the loop below delivers its broadcasts. The lambda refers to
    // `output`, which belongs to the caller and outlives the watch.
    DisplayChangeWatch display_watch(
        instance, [&output, window, parent] { follow_monitor(output, window, parent); });
    control.set_wake(reinterpret_cast<std::uintptr_t>(window));
    // Catches a request that came before the handle was set and so found no window to post to.
    if (control.end_requested()) {
        ::PostMessageW(window, WM_CLOSE, 0, 0);
    }
    MSG message{};
    // WM_QUIT gives 0 and an error gives -1; both end the loop.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    // After WM_QUIT the window is already destroyed, and Windows may reuse its handle. Clearing
    // both copies keeps request_end() and is_desktop_point() from taking another window for the
    // host.
    control.set_wake(0);
    state.window.store(nullptr);
    if (hook != nullptr) {
        ::UnhookWindowsHookEx(hook);
    }
    repaint_desktop();
    return core::util::Ok();
}

}  // namespace drelvane::background
