#pragma once

// The uniform blocks a SPIR-V module declares, with the layout its decorations give, so tests
// can hold C++ records against the compiled shaders.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvel_test {

struct SpirvMember {
    std::string name;
    std::uint32_t offset = 0;
    // Bytes the member covers: a scalar or vector by its components, a matrix by its columns
    // times the matrix stride, an array by its length times the array stride; 0 for a struct.
    std::uint32_t size = 0;
    std::uint32_t array_length = 0;  // 0 when not an array
    std::optional<std::uint32_t> array_stride;
    std::optional<std::uint32_t> matrix_stride;
    bool row_major = false;
};

struct SpirvBlock {
    std::string name;  // the block's type name
    std::optional<std::uint32_t> set;
    std::optional<std::uint32_t> binding;
    std::vector<SpirvMember> members;
};

// Every variable in the Uniform storage class whose type is a Block-decorated struct, in the
// module's order. A module that is not SPIR-V, or is cut short, gives a text.
struct SpirvBlocks {
    std::vector<SpirvBlock> blocks;
    std::string error;  // empty when the module was read
};
SpirvBlocks uniform_blocks(std::span<const std::uint8_t> module);

// The same for the variables of any of `storage_classes` (2 uniform, 9 push constant, 12
// storage buffer). A runtime array member has its stride, length 0 and size 0.
inline constexpr std::uint32_t kSpirvPushConstant = 9;
inline constexpr std::uint32_t kSpirvStorageBuffer = 12;
SpirvBlocks interface_blocks(std::span<const std::uint8_t> module,
                             std::initializer_list<std::uint32_t> storage_classes);

}  // namespace korvel_test
