#pragma once

#include <cstdint>
#include <string>

namespace core::vulkan {

// Two textures that one material-generator dispatch fills, and where they go.
struct MaterialTexturePair {
    std::string first_name;
    std::string second_name;
    std::uint32_t first_slot = 0;  // material slot 0..7
    std::uint32_t second_slot = 0;
    std::uint32_t value0 = 0;
    float value1 = 0.0f;
    float value2 = 0.0f;
    float value3 = 0.0f;
};

}  // namespace core::vulkan
