#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace core::base {

// Samples per side of one stored edit chunk.
inline constexpr std::uint32_t kEditChunkSide = 17;
inline constexpr std::uint32_t kEditChunkSamples = kEditChunkSide * kEditChunkSide * kEditChunkSide;

// One stored edit chunk, as the GPU edit table takes it.
struct EditChunkSamples {
    std::uint32_t table_slot = 0;         // its slot in the GPU edit table
    std::array<std::uint8_t, 8> entry{};  // the table entry stored at that slot
    std::vector<float> samples;           // kEditChunkSamples values
};

// The terrain's store of sculpted edits, as the renderer reads it. Implementations guard the
// store with their own read lock.
class TerrainEditSource {
  public:
    virtual ~TerrainEditSource() = default;

    // 0, 1, ..., count - 1 for the chunks stored now.
    virtual std::vector<std::uint32_t> chunk_indices() const = 0;
    // None for an index at or past the stored count.
    virtual std::optional<EditChunkSamples> chunk_samples(std::uint32_t index) const = 0;
};

}  // namespace core::base
