#pragma once

#include <windows.h>

namespace core::platform {

class EventDispatcher;

// What the loop's windows need of the loop, shared so that a window may outlive it.
struct Win32LoopState {
    Win32LoopState(HINSTANCE instance_, DWORD thread_id_)
        : instance(instance_), thread_id(thread_id_) {}
    ~Win32LoopState();

    Win32LoopState(const Win32LoopState&) = delete;
    Win32LoopState& operator=(const Win32LoopState&) = delete;

    HINSTANCE instance;
    DWORD thread_id;
    // Set while the loop runs; window procedures deliver through it.
    EventDispatcher* dispatcher = nullptr;
    bool raw_mouse_registered = false;
};

// Window classes of the loop and of its windows.
inline constexpr wchar_t kLoopWindowClass[] = L"KorvelEventLoop";
inline constexpr wchar_t kWindowClass[] = L"KorvelWindow";
// Posted to a window released on another thread: its own thread destroys it.
inline constexpr UINT kDestroyWindowMessage = WM_APP + 1;

}  // namespace core::platform
