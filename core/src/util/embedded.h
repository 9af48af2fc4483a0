#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace core::util {

// Bytes compiled into the executable (SPIR-V, the icon, the glyph text).
struct EmbeddedBlob {
    const std::uint8_t* data;
    std::size_t size;

    std::span<const std::uint8_t> bytes() const { return {data, size}; }
};

struct EmbeddedEntry {
    std::string_view name;  // source path relative to the repository root
    const EmbeddedBlob& blob;
};

}  // namespace core::util
