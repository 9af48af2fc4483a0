/*
 * Declares the Windows event loop, which joins a shared state, a hidden wake-up window, a message
 * proxy and an event dispatcher. Instances come from create(), which completes the steps the
 * private constructor leaves open.
 */
#pragma once

#include "platform/event_dispatcher.h"
#include "platform/event_loop.h"
#include "platform/queued_event_loop_proxy.h"
#include "platform/win32/win32_loop_state.h"

#include <windows.h>

#include <memory>

namespace core::platform {

class Win32EventLoop final : public EventLoop {
  public:
    static util::Result<std::unique_ptr<Win32EventLoop>> create();
    ~Win32EventLoop() override;

    // The hidden window stores this object's address and the dispatcher is constructed with a
    // reference to it, so the loop must stay where it is.
    Win32EventLoop(const Win32EventLoop&) = delete;
    Win32EventLoop& operator=(const Win32EventLoop&) = delete;

    util::Result<std::shared_ptr<Window>> create_window(
        const WindowAttributes& attributes) override;
    std::shared_ptr<EventLoopProxy> proxy() override { return proxy_; }
    // Only requests the exit; run() notices it between messages.
    void exit() override { dispatcher_.request_exit(); }
    util::Result<void> run(EventLoopHandler& handler) override;

  private:
    explicit Win32EventLoop(std::shared_ptr<Win32LoopState> state);

    // The message-only window that proxies wake: modal loops (moving or sizing a window)
    // dispatch its messages too, so user messages keep flowing during them.
    static LRESULT CALLBACK message_window_proc(HWND hwnd, UINT message, WPARAM wparam,
                                                LPARAM lparam);
    void drain_user_messages();

    // Handed to each window at its creation as well, so it can outlive the loop.
    std::shared_ptr<Win32LoopState> state_;
    HWND message_window_ = nullptr;
    UINT wake_message_ = 0;
    std::shared_ptr<QueuedEventLoopProxy> proxy_;
    EventDispatcher dispatcher_;
    // Never reset: a loop that has run cannot run again.
    bool ran_ = false;
};

}  // namespace core::platform
