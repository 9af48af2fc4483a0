/*
 * Carries the recorder's requests into the engine: frame capture, scene changes and shutdown go
 * out as hub messages, while the unlock pulse is applied directly to the scene under its locks.
 */
#include "capture/engine_video_host.h"

#include <utility>

#include "engine/engine_message.h"
#include "engine/message_hub.h"

namespace drelvane::capture {

using core::engine::MessageTarget;
namespace msg = core::engine::msg;

EngineVideoHost::EngineVideoHost(core::engine::Engine& engine, Spawn spawn)
    : engine_(engine), spawn_(std::move(spawn)) {}

void EngineVideoHost::set_frame_capture(bool enabled) {
    engine_.hub->send(MessageTarget::Render, msg::SetFrameCapture{enabled});
}

std::uint64_t EngineVideoHost::show_scene(SceneKind kind) {
    // The scene is built first because the message names it by the id that comes back.
    const std::uint64_t id = spawn_(engine_, kind);
    engine_.hub->send(MessageTarget::Main, msg::ActiveScenes{{id}});
    return id;
}

// An unavailable registry, unknown id or unwritable scene just ends the call; the caller gets no
// sign of it.
void EngineVideoHost::pulse_unlock(std::uint64_t scene_id) {
    auto registry = engine_.scenes->read();
    if (!registry) {
        return;
    }
    if (auto scene = registry->find(scene_id)) {
        if (auto writable = scene->write()) {
            writable->trigger_unlock_pulse();
        }
    }
}

void EngineVideoHost::shut_down() {
    engine_.hub->send(MessageTarget::All, msg::Shutdown{});
}

}  // namespace drelvane::capture
