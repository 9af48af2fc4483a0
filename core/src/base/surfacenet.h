#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace core::vulkan {
class Buffer;
}

namespace core::base {

// Push-constant block of one surface-net job, byte for byte the contour shader's Constants.
struct ChunkParams {
    // Terrain scale, margin in samples, cell size, samples per axis.
    std::array<float, 4> config{};
    // The world minimum corner of the sample grid's chunk in xyz; w the terrain seed.
    std::array<float, 4> offset{};
    std::array<float, 26> neighbor_scales{};
    std::array<float, 2> detail{};

    float margin() const { return config[1]; }
    float cell_size() const { return config[2]; }
    float samples_per_axis() const { return config[3]; }
};

static_assert(sizeof(ChunkParams) == 144, "the contour shader takes a 144-byte block");

// A mesh copied out of one surface-net slot into buffers of its own, ready to draw.
struct MeshReadback {
    std::shared_ptr<vulkan::Buffer> vertex_buffer;
    std::shared_ptr<vulkan::Buffer> index_buffer;
    std::uint32_t vertex_count = 0;
    std::uint32_t index_count = 0;
};

// Sizes of the surface net's GPU storage, shared by every net made from the same resources.
inline constexpr std::uint64_t kSurfaceNetEditTableBytes = 131'088;
inline constexpr std::uint64_t kSurfaceNetEditSlots = 3'072;
inline constexpr std::uint64_t kSurfaceNetEditSlotBytes = 19'652;
inline constexpr std::uint64_t kSurfaceNetEditBufferBytes =
    kSurfaceNetEditTableBytes + kSurfaceNetEditSlots * kSurfaceNetEditSlotBytes;
static_assert(kSurfaceNetEditBufferBytes == 60'502'032);
inline constexpr std::uint64_t kSurfaceNetObjectParamBytes = 640ull * 1024 * 1024;

inline constexpr std::uint32_t kSurfaceNetVertexBytes = 48;
inline constexpr std::uint32_t kSurfaceNetIndexBytes = 24;
inline constexpr std::uint32_t kSurfaceNetBindingCount = 14;
inline constexpr const char* kSurfaceNetContourPipeline = "surfacenet_contour";

// Chunk size and slot count of the context's terrain net and of its object net.
inline constexpr std::uint32_t kTerrainNetChunkSize = 16;
inline constexpr std::uint32_t kTerrainNetSlots = 8;
inline constexpr std::uint32_t kObjectNetChunkSize = 64;
inline constexpr std::uint32_t kObjectNetSlots = 3;

// Per-slot buffer sizes of a net with `chunk_size` cells per side: the cells with their
// margins (s + 21 per side) and the sample grid (s + 17 per side).
struct SurfaceNetSlotSizes {
    std::uint64_t vertex_bytes = 0;
    std::uint64_t index_bytes = 0;
    std::uint64_t id_map_bytes = 0;
    std::uint64_t sample_bytes = 0;
};

constexpr SurfaceNetSlotSizes surface_net_slot_sizes(std::uint32_t chunk_size) {
    const std::uint64_t d = chunk_size + 21ull;
    const std::uint64_t e = chunk_size + 17ull;
    return {d * d * d * kSurfaceNetVertexBytes, d * d * d * kSurfaceNetIndexBytes, d * d * d * 4,
            e * e * e * 4};
}

}  // namespace core::base
