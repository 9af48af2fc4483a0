#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "util/rw_lock.h"

namespace core::vulkan {

// Samples per side of one stored edit chunk.
inline constexpr std::uint32_t kEditChunkSide = 17;
inline constexpr std::uint32_t kEditChunkSamples = kEditChunkSide * kEditChunkSide * kEditChunkSide;
// World units per edit chunk side, the chunk count the GPU edit buffer holds, and its table.
inline constexpr std::int32_t kEditChunkWorldSize = 16;
inline constexpr std::uint32_t kEditChunkLimit = 3'072;
inline constexpr std::uint32_t kEditTableEntries = 16'384;
inline constexpr std::int32_t kEditCoordMin = -512;
inline constexpr std::int32_t kEditCoordMax = 511;
// A sample no edit has reached; carve distances are clamped to [-8, 8].
inline constexpr float kEditUntouched = 8.0f;

// One stored edit chunk, as the GPU edit table takes it.
struct EditChunkSamples {
    std::uint32_t table_slot = 0;         // its slot in the GPU edit table
    std::array<std::uint8_t, 8> entry{};  // the table entry stored at that slot
    std::vector<float> samples;           // kEditChunkSamples values
};

// Where an upload writes chunk `index`'s samples and the table entry at `position` in the
// surface nets' edit buffer.
constexpr std::uint64_t edit_samples_offset(std::uint32_t index) {
    return 131'088 + std::uint64_t{index} * kEditChunkSamples * 4;
}
constexpr std::uint64_t edit_table_offset(std::uint32_t position) {
    return 16 + std::uint64_t{position} * 8;
}

struct EditChunkCoord {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    bool operator==(const EditChunkCoord&) const = default;
};

// (x + 512) << 20 | (y + 512) << 10 | (z + 512); none outside [-512, 511] on any axis.
std::optional<std::uint32_t> terrain_chunk_key(EditChunkCoord c);
// The table entry a key's search starts at; the GPU hashes the same way.
std::uint32_t edit_table_hash(std::uint32_t key);

// Carved spheres over the procedural terrain, kept as 17^3 grids of carve distances per touched
// 16-unit chunk, plus the open-addressing table through which the GPU finds a chunk's grid.
// Chunks are only ever added and values only ever lowered. Edits write under the lock while the
// render thread reads it to upload; the count is read without it.
class TerrainEdits final {
  public:
    // The process's store, made on first use and kept until the process ends: the one edits
    // go to and the renderer uploads from.
    static TerrainEdits& instance();

    // A store of its own, apart from the process's one.
    TerrainEdits();
    TerrainEdits(const TerrainEdits&) = delete;
    TerrainEdits& operator=(const TerrainEdits&) = delete;

    // Indices of the chunks whose grids changed, in visit order (z outermost, x innermost).
    // Non-finite input or a negative radius changes nothing.
    std::vector<std::uint32_t> apply_sphere(std::array<float, 3> centre, float radius);
    // Trilinear carve distance at a world point; kEditUntouched where no chunk is stored.
    float sample_carve(std::array<float, 3> p) const;
    bool has_edits() const { return edit_count_.load(std::memory_order_acquire) != 0; }

    // 0, 1, ..., count - 1 for the chunks stored now.
    std::vector<std::uint32_t> chunk_indices() const;
    // None for an index at or past the stored count.
    std::optional<EditChunkSamples> chunk_samples(std::uint32_t index) const;

  private:
    struct CoordHash {
        std::size_t operator()(const EditChunkCoord& c) const;
    };
    struct Store {
        std::vector<EditChunkCoord> coords;
        std::vector<float> samples;
        std::vector<std::uint64_t> table;
        std::vector<std::uint32_t> table_positions;
        std::unordered_map<EditChunkCoord, std::uint32_t, CoordHash> index_of;
    };

    static std::optional<std::uint32_t> find_or_create(Store& store, EditChunkCoord c);
    static bool carve_chunk(Store& store, std::uint32_t index, std::array<float, 3> q, float r,
                            float reach);

    util::RwLock<Store> store_;
    std::atomic<std::uint32_t> edit_count_{0};
};

}  // namespace core::vulkan
