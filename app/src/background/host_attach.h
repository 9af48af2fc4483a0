#pragma once

#include <cstdint>
#include <memory>

#include "engine/message_hub.h"

namespace drelvane::background {

class RawWindow;

// Hands the new host window to the engine: with automatic resolution on, the divider for its
// size first ("Automatic resolution starts at divider {}"); then Init with the window, Resize
// when both sizes are non-zero, and Execute, which makes the engine render into it.
void attach_host_window(const core::engine::MessageHub& hub,
                        std::shared_ptr<const RawWindow> window, std::uint32_t width,
                        std::uint32_t height, float scale);

// Resize {width, height, width / height, scale, rotation 0} to the main thread when both sizes
// are non-zero.
void send_host_resize(const core::engine::MessageHub& hub, std::uint32_t width,
                      std::uint32_t height, float scale);

}  // namespace drelvane::background
