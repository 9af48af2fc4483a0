#pragma once

#include <array>
#include <cstdint>

namespace core::vulkan {

struct HeightProbeRequest {
    std::uint64_t request_id = 0;           // echoed in the result
    std::array<std::uint32_t, 4> config{};  // pushed to the shader byte for byte
    float seed = 0.0f;
};

}  // namespace core::vulkan
