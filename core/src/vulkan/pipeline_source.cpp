/*
 * Replaces shader bytes by their recorded successors and keeps that record, comparing contents and
 * not pointers.
 */
#include "vulkan/pipeline_source.h"

#include <utility>

namespace core::vulkan {

std::vector<std::uint8_t> apply_shader_overrides(const ShaderOverrides& overrides,
                                                 std::vector<std::uint8_t> bytes) {
    for (const auto& [old_spirv, new_spirv] : overrides) {
        if (bytes == *old_spirv) {
            bytes = *new_spirv;
        }
    }
    return bytes;
}

void record_shader_override(ShaderOverrides& overrides, SharedSpirv old_spirv,
                            SharedSpirv new_spirv) {
    // With (A, B) recorded, replacing B by C leaves (A, C) and (B, C), so both older shaders lead
    // to C.
    for (auto& pair : overrides) {
        if (*pair.second == *old_spirv) {
            pair.second = new_spirv;
        }
    }
    overrides.emplace_back(std::move(old_spirv), std::move(new_spirv));
}

}  // namespace core::vulkan
