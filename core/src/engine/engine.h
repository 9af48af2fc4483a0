#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/engine_message.h"
#include "engine/engine_shared.h"
#include "engine/message_handler.h"
#include "engine/message_hub.h"
#include "engine/render_thread.h"
#include "engine/scene_registry.h"
#include "engine/window_config.h"
#include "platform/event_loop.h"
#include "platform/event_loop_handler.h"
#include "platform/logger.h"
#include "platform/thread.h"
#include "util/result.h"

namespace core::engine {

// The runtime that the application, the capture tool and each desktop-host child build and
// run: it owns the channels' receiving ends until run starts the update and render threads,
// then runs the main thread (the window event loop, or in service mode a receive loop on the
// service channel) until Shutdown.
class Engine final : public platform::EventLoopHandler {
  public:
    using IconBytes = std::optional<std::vector<std::uint8_t>>;

    // An engine with the default window ("Korvel", 1280 x 720).
    static Engine create(IconBytes icon);
    // Creates the event loop, records the executable path and starts the log "log.txt".
    // Failing to create the event loop stops the calling thread.
    static Engine with_window_config(IconBytes icon, WindowConfig config);
    // The same, failing with the event loop's error (no display, say) instead; nothing is
    // started then, not even the log.
    static util::Result<Engine> open_with_window_config(IconBytes icon, WindowConfig config);
    // An engine with a window on `loop`. Starts no logger: the caller owns logging.
    static Engine with_event_loop(std::unique_ptr<platform::EventLoop> loop, IconBytes icon,
                                  WindowConfig config);
    // No window and no event loop: main-thread messages arrive on a service channel. Starts no
    // logger; the caller runs its own.
    static Engine new_service(WindowConfig config);

    Engine(Engine&&) noexcept = default;
    Engine& operator=(Engine&&) noexcept = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine() override;

    // Starts the worker threads and runs the main thread until Shutdown, then joins render and
    // update and releases the engine. A worker thread that stops by throwing sends Shutdown to
    // all threads first, so the engine ends as on any Shutdown. Fails with the event loop's
    // error, or when a worker thread panicked; in every case the worker threads have ended
    // when it returns. A second call stops the thread ("Update RX already taken").
    util::Result<void> run(MessageHandler handler) &&;

    // Main thread only: the engine's own work for the message, forwarding to the update and
    // render threads, then the application's handler.
    void handle_message(EngineMessage message);

    // The event loop's callbacks.
    void on_resumed(platform::EventLoop& loop) override;
    void on_suspended(platform::EventLoop& loop) override;
    void on_user_message(platform::EventLoop& loop, SharedMessage message) override;
    void on_window_event(platform::EventLoop& loop, const platform::WindowEvent& event) override;
    void on_device_event(platform::EventLoop& loop, const platform::DeviceEvent& event) override;

    Rect4 viewport() const;
    Rect4 render_size() const;
    // The setters skip their write when the shared state's lock is poisoned.
    void set_frame_limit(std::int32_t mode, float fps);
    void set_scene_active(bool active);
    void set_scene_frame_rate(float fps);
    void set_pointer(float x, float y);
    // What the render thread draws the font atlas from on Execute; without one it draws none.
    void set_font_atlas_scene(FontAtlasSceneSource source);
    // A viewport snapshot to the update thread only, so that every scene is laid out again.
    void resend_viewport() const;
    // The event loop's sending end; null in a service engine.
    std::shared_ptr<platform::EventLoopProxy> proxy_sender() const;

    // The engine's own window while it exists.
    const std::shared_ptr<platform::Window>& window() const { return window_; }
    const WindowConfig& window_config() const { return window_config_; }

    SharedSceneRegistry scenes;
    std::shared_ptr<const MessageHub> hub;
    SharedEngineState shared;

  private:
    Engine() = default;

    void apply_resize(const msg::Resize& resize);
    void apply_set_viewport(const msg::SetViewport& set);
    void activate_scenes(const EngineMessage& message);
    // Copies to update and render, unless the message reached them through All already.
    void forward_to_workers(const EngineMessage& message) const;
    void call_handler(EngineMessage message);
    // Pauses the workers when the window went out of sight, resumes them when it came back.
    void follow_window_visibility();

    void run_service_loop();
    // Joins render, then update, logging how each ended; an error when either panicked.
    util::Result<void> join_workers();
    // The way out when the main thread cannot go on: every worker is told to stop and joined.
    void stop_workers();
    void release();

    std::unique_ptr<platform::EventLoop> event_loop_;
    std::optional<platform::LoggerGuard> log_guard_;
    std::optional<MessageReceiver> update_receiver_;
    std::optional<MessageReceiver> render_receiver_;
    std::optional<MessageReceiver> service_receiver_;
    WindowConfig window_config_;
    IconBytes icon_;
    CaptureCounter captures_in_flight_;
    MessageHandler handler_;          // empty while the application's handler runs
    platform::Thread update_thread_;  // joinable once run started it
    platform::Thread render_thread_;
    // Set by each worker once its body is done.
    std::shared_ptr<std::atomic<bool>> update_ended_;
    std::shared_ptr<std::atomic<bool>> render_ended_;
    std::shared_ptr<platform::Window> window_;
    bool window_zero_sized_ = false;  // minimised, as most systems report it
    bool window_unmapped_ = false;
    bool drawing_held_ = false;  // the workers were paused because the window is out of sight
};

}  // namespace core::engine
