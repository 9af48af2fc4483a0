#pragma once

#include <mutex>

#include "engine/message_hub.h"

namespace drelvane::background {

// Holds the engine's frames back while nothing of the host window can be seen. The engine
// stops drawing on Pause and starts again on any Execute, whoever sends it (the render thread
// sends one when it made its context, the settings watcher one per change), so an Execute
// that arrives while the window is covered is answered with Pause again.
class DrawGate {
  public:
    // The window became covered (Pause) or shows some part again (Execute). Repeats of the
    // current state send nothing.
    void set_covered(bool covered, const core::engine::MessageHub& hub);

    // A settings file changed: Execute reloads them, but not while covered; the Execute that
    // ends the cover reloads them then.
    void reload(const core::engine::MessageHub& hub);

    // An Execute reached the main thread: Pause again while covered.
    void after_execute(const core::engine::MessageHub& hub);

    bool covered() const;

  private:
    // Held while sending, so that the messages reach the main thread in the order of the
    // state changes.
    mutable std::mutex mutex_;
    bool covered_ = false;
};

}  // namespace drelvane::background
