/*
 * Declares the SDL event loop, built around one dispatcher that takes both the window events
 * passed to send() and the request made by exit(). The proxy is handed out as shared ownership, so
 * a caller may hold it longer than the loop. Windows are tracked by weak reference, which leaves
 * their lifetime to whoever holds the shared pointers.
 */
#pragma once

#include "platform/event_dispatcher.h"
#include "platform/event_loop.h"
#include "platform/linux/sdl_context.h"
#include "platform/linux/sdl_window.h"
#include "platform/queued_event_loop_proxy.h"

#include <SDL.h>

#include <memory>
#include <vector>

namespace core::platform {

class SdlEventLoop final : public EventLoop {
  public:
    explicit SdlEventLoop(std::shared_ptr<SdlContext> context);
    ~SdlEventLoop() override;

    SdlEventLoop(const SdlEventLoop&) = delete;
    SdlEventLoop& operator=(const SdlEventLoop&) = delete;

    util::Result<std::shared_ptr<Window>> create_window(
        const WindowAttributes& attributes) override;
    std::shared_ptr<EventLoopProxy> proxy() override { return proxy_; }
    void exit() override { dispatcher_.request_exit(); }
    util::Result<void> run(EventLoopHandler& handler) override;

  private:
    void handle(const SDL_Event& event);
    void handle_window_event(const SDL_WindowEvent& event);
    void drain_user_messages();
    void deliver_redraws();
    std::shared_ptr<SdlWindow> find_window(Uint32 id);
    void send(WindowEvent::Kind kind) { dispatcher_.window_event(WindowEvent{std::move(kind)}); }

    std::shared_ptr<SdlContext> context_;
    std::shared_ptr<QueuedEventLoopProxy> proxy_;
    EventDispatcher dispatcher_;
    // An entry can expire at any time, so lock it and test the result before use.
    std::vector<std::weak_ptr<SdlWindow>> windows_;
    bool ran_ = false;
};

}  // namespace core::platform
