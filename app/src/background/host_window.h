#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "background/draw_gate.h"
#include "engine/message_hub.h"
#include "util/result.h"

namespace drelvane::background {

// What the host's other threads share with the host window's thread: the end of its loop,
// so that the window's exit repaint runs before the process goes (no frozen frame stays behind
// the icons), and the hold on the engine's frames while the window is covered.
class HostWindowControl {
  public:
    HostWindowControl();
    ~HostWindowControl();
    HostWindowControl(const HostWindowControl&) = delete;
    HostWindowControl& operator=(const HostWindowControl&) = delete;

    // Ends the loop soon; also before the loop started, which then ends at once.
    void request_end();
    bool end_requested() const { return end_requested_.load(); }

    // The loop's own side: what request_end wakes. Windows: the window, set while it exists;
    // Linux: a descriptor the control owns for its whole life, so a late request never
    // writes to a descriptor that meanwhile means something else.
    void set_wake(std::uintptr_t wake) { wake_.store(wake); }
    std::uintptr_t wake() const { return wake_.load(); }

    // The engine's frames held back while the window is covered.
    DrawGate& draw_gate() { return draw_gate_; }

  private:
    DrawGate draw_gate_;
    std::atomic<bool> end_requested_{false};
    std::atomic<std::uintptr_t> wake_{0};
};

// Finds the monitor named `output` (the primary one without a name), places a window of its
// own exactly over it, below the desktop icons and above the desktop's picture, hands it to
// the engine (attach_host_window), feeds the scene the desktop's pointer presses and the
// session's presence, and runs the window's event loop on the calling thread until the window
// goes or `control` ends it; then it lets the desktop repaint where the window was. An error
// text when it fails before any window exists: "no monitor found", "no monitor named {}", or
// what the desktop shell lacks.
core::util::Result<void> run_host_window(const std::optional<std::string>& output,
                                         std::shared_ptr<const core::engine::MessageHub> hub,
                                         HostWindowControl& control);

}  // namespace drelvane::background
