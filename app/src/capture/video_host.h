#pragma once

#include <cstdint>

#include "scenes/scene_kind.h"

namespace drelvane::capture {

// What the video recorder asks of the engine. The application carries it out on its engine;
// tests record the calls.
class VideoHost {
  public:
    virtual ~VideoHost() = default;

    // SetFrameCapture to the render thread.
    virtual void set_frame_capture(bool enabled) = 0;
    // Spawns the scene and makes it the only active one; its engine scene id.
    virtual std::uint64_t show_scene(SceneKind kind) = 0;
    // The scene's unlock pulse, so every recording starts with it.
    virtual void pulse_unlock(std::uint64_t scene_id) = 0;
    // Shutdown to every thread.
    virtual void shut_down() = 0;
};

}  // namespace drelvane::capture
