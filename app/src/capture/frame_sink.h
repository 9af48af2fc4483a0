#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "util/result.h"

namespace drelvane::capture {

// Where the encoder thread writes raw frames: ffmpeg's standard input in a recording, a
// record of the bytes in a test.
class FrameSink {
  public:
    virtual ~FrameSink() = default;

    // An error once the sink takes no more bytes.
    virtual core::util::Result<void> write(std::span<const std::uint8_t> bytes) = 0;
    virtual bool is_open() const = 0;
    virtual void close() = 0;
    // Closes the sink and waits for what it feeds to end: its exit status.
    virtual core::util::Result<int> finish() = 0;
    // Ends what the sink feeds at once. Safe from any thread while another one writes or
    // finishes, which then fail or return soon.
    virtual void abort() = 0;
};

// Opens the sink on the encoder thread; null when it cannot be opened (the reason is logged).
using SinkFactory = std::function<std::unique_ptr<FrameSink>()>;

}  // namespace drelvane::capture
