#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace core::util {

// Immutable blocks that messages pass around by reference: copying a message takes one more
// reference, never a copy of the data.
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;
using SharedFloats = std::shared_ptr<const std::vector<float>>;
using SharedIndices = std::shared_ptr<const std::vector<std::uint32_t>>;

}  // namespace core::util
