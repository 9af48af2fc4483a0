#pragma once

// Embedded shaders and assets as the byte vectors the renderer's descriptions own.

#include "util/embedded.h"

#include <cstdint>
#include <vector>

namespace korvel_test {

inline std::vector<std::uint8_t> blob(const core::util::EmbeddedBlob& b) {
    return {b.data, b.data + b.size};
}

}  // namespace korvel_test
