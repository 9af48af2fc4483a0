#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "engine/engine_shared.h"
#include "engine/message_hub.h"
#include "vulkan/capture_readback.h"

namespace core::engine {

// Frames captured by the render thread whose CaptureFrame the main thread has not handled yet.
using CaptureCounter = std::shared_ptr<std::atomic<std::size_t>>;

// The read-back thread's frames as CaptureFrame messages to the main thread.
vulkan::CaptureSink send_captures_to_main(std::shared_ptr<const MessageHub> hub);

// Body of the render thread: one paced frame per iteration until a Shutdown is handled. Owns
// the Vulkan context; on its way out it empties the process-wide slots that hold GPU objects
// before the context goes.
void render_thread_main(MessageReceiver receiver, std::shared_ptr<const MessageHub> hub,
                        SharedEngineState shared, CaptureCounter captures_in_flight);

}  // namespace core::engine
