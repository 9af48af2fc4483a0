#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "capture/capture_options.h"
#include "util/result.h"

namespace drelvane::capture {

// Why the run cannot be made on a device that renders at most `limit` pixels a side: the
// screenshot size or the video size its mode uses (the window takes one of them) is larger;
// none when both fit. The fixed sizes of the store pack and the reference screens fit the
// 4096 pixels every Vulkan device renders.
std::optional<std::string> size_above_limit(const CaptureOptions& options, std::uint32_t limit);

// The same against the most capable GPU here, asked before any window or target is made, so a
// size that no GPU renders costs no more than a small run. Passes when no GPU can be asked:
// the engine's start reports that.
core::util::Result<void> check_sizes_against_gpus(const CaptureOptions& options);

}  // namespace drelvane::capture
