#pragma once

#include <cstdint>
#include <functional>

#include "capture/video_host.h"
#include "engine/engine.h"

namespace drelvane::capture {

// The recorder's requests carried out on a running engine, for the length of one message.
class EngineVideoHost final : public VideoHost {
  public:
    // `spawn` builds the scene into the engine and gives its id.
    using Spawn = std::function<std::uint64_t(core::engine::Engine&, SceneKind)>;

    EngineVideoHost(core::engine::Engine& engine, Spawn spawn);

    void set_frame_capture(bool enabled) override;
    std::uint64_t show_scene(SceneKind kind) override;
    void pulse_unlock(std::uint64_t scene_id) override;
    void shut_down() override;

  private:
    core::engine::Engine& engine_;
    Spawn spawn_;
};

}  // namespace drelvane::capture
