#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace core::vulkan {
class Buffer;
}

namespace core::vulkan {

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
static_assert(offsetof(ChunkParams, offset) == 16);
static_assert(offsetof(ChunkParams, neighbor_scales) == 32);
static_assert(offsetof(ChunkParams, detail) == 136);

// A mesh copied out of one surface-net slot into buffers of its own, ready to draw.
struct MeshReadback {
    std::shared_ptr<Buffer> vertex_buffer;
    std::shared_ptr<Buffer> index_buffer;
    std::uint32_t vertex_count = 0;
    std::uint32_t index_count = 0;
};

// One vertex of a surface-net mesh. For a cell's vertex, `vertex`.w is the cell's corner mask:
// bit i set when corner i, at offset (bit 2, bit 1, bit 0 of i) in (x, y, z), is inside.
struct SurfaceNetVertex {
    std::array<float, 4> vertex{};
    std::array<float, 4> normal{};
    std::array<float, 4> color{};
};
static_assert(sizeof(SurfaceNetVertex) == 48);

// The edit buffer as density_fill reads it: a 16-byte header nobody uses, the 16,384-entry
// table of (key + 1, slot) pairs, then 3,072 grids of 17^3 carve distances.
inline constexpr std::uint64_t kSurfaceNetEditTableOffset = 16;
inline constexpr std::uint64_t kSurfaceNetEditTableEntries = 16'384;
inline constexpr std::uint64_t kSurfaceNetEditTableBytes =
    kSurfaceNetEditTableOffset + kSurfaceNetEditTableEntries * 8;
inline constexpr std::uint64_t kSurfaceNetEditSlots = 3'072;
inline constexpr std::uint64_t kSurfaceNetEditSlotBytes = 19'652;
inline constexpr std::uint64_t kSurfaceNetEditBufferBytes =
    kSurfaceNetEditTableBytes + kSurfaceNetEditSlots * kSurfaceNetEditSlotBytes;
static_assert(kSurfaceNetEditTableBytes == 131'088);
static_assert(kSurfaceNetEditSlotBytes == 17 * 17 * 17 * 4);
static_assert(kSurfaceNetEditBufferBytes == 60'502'032);
inline constexpr std::uint64_t kSurfaceNetObjectParamBytes = 640ull * 1024 * 1024;
static_assert(kSurfaceNetObjectParamBytes == 671'088'640);

inline constexpr std::uint32_t kSurfaceNetVertexBytes = sizeof(SurfaceNetVertex);
inline constexpr std::uint32_t kSurfaceNetIndexBytes = 24;  // six indices per cell
inline constexpr std::uint32_t kSurfaceNetBindingCount = 14;
inline constexpr std::uint32_t kSurfaceNetPushBytes = sizeof(ChunkParams);
inline constexpr std::uint32_t kSurfaceNetNoVertex = 0xFFFFFFFFu;  // an id map entry

// Pipelines and the bindings of the shared layout each one uses.
inline constexpr const char* kSurfaceNetContourPipeline = "surfacenet_contour";
inline constexpr const char* kDensityFillPipeline = "density_fill";
inline constexpr const char* kHermiteVariantPrefix = "surfacenet_hermite_";
inline constexpr const char* kDensityVariantPrefix = "density_fill_";
inline constexpr std::array<std::uint32_t, 5> kContourBindings{0, 1, 2, 3, 4};
inline constexpr std::array<std::uint32_t, 6> kHermiteBindings{0, 1, 2, 3, 4, 5};
inline constexpr std::array<std::uint32_t, 2> kDensityFillBindings{5, 6};
inline constexpr std::array<std::uint32_t, 3> kDensityVariantBindings{5, 6, 7};
// Workgroup edges: density_fill 4, the hermite and contour passes 8.
inline constexpr std::uint32_t kDensityFillGroup = 4;
inline constexpr std::uint32_t kSurfaceNetGroup = 8;

// The context's two nets: the surface net (chunk size 16, slot numbers 0 to 7), which owns the
// shared resources, and the object net (chunk size 64, slot numbers 100 to 102) made on demand
// with them. Jobs of 41 or more samples per axis go to the object net when it exists.
inline constexpr std::uint32_t kSurfaceNetChunkSize = 16;
inline constexpr std::uint32_t kSurfaceNetSlots = 8;
inline constexpr std::uint32_t kObjectNetChunkSize = 64;
inline constexpr std::uint32_t kObjectNetSlots = 3;
inline constexpr std::uint32_t kObjectNetFirstSlot = 100;
inline constexpr std::uint32_t kObjectNetMinSamples = 41;

// Per-slot buffer sizes of a net with `chunk_size` cells per side: the cells with their
// margins (s + 21 per side) and the sample grid (s + 17 per side).
struct SurfaceNetSlotSizes {
    std::uint64_t cells = 0;
    std::uint64_t vertex_bytes = 0;
    std::uint64_t index_bytes = 0;
    std::uint64_t id_map_bytes = 0;
    std::uint64_t sample_bytes = 0;
};

constexpr SurfaceNetSlotSizes surface_net_slot_sizes(std::uint32_t chunk_size) {
    const std::uint64_t d = chunk_size + 21ull;
    const std::uint64_t e = chunk_size + 17ull;
    const std::uint64_t c = d * d * d;
    return {c, c * kSurfaceNetVertexBytes, c * kSurfaceNetIndexBytes, c * 4, e * e * e * 4};
}

static_assert(surface_net_slot_sizes(16).cells == 50'653);
static_assert(surface_net_slot_sizes(16).vertex_bytes == 2'431'344);
static_assert(surface_net_slot_sizes(16).index_bytes == 1'215'672);
static_assert(surface_net_slot_sizes(16).id_map_bytes == 202'612);
static_assert(surface_net_slot_sizes(16).sample_bytes == 143'748);
static_assert(surface_net_slot_sizes(64).cells == 614'125);
static_assert(surface_net_slot_sizes(64).vertex_bytes == 29'478'000);
static_assert(surface_net_slot_sizes(64).index_bytes == 14'739'000);
static_assert(surface_net_slot_sizes(64).id_map_bytes == 2'456'500);
static_assert(surface_net_slot_sizes(64).sample_bytes == 2'125'764);

// Samples per axis a job's grid may have in a slot of `chunk_size`: the sample buffer holds
// (s + 17)^3 values and the cells (s + 21)^3, so the sample grid is the tighter bound.
constexpr std::uint32_t surface_net_max_samples(std::uint32_t chunk_size) {
    return chunk_size + 17;
}

// Copied counts of a read-back: what the GPU counted, cut to the slot's buffers.
struct MeshCounts {
    std::uint32_t vertices = 0;
    std::uint32_t indices = 0;
};
constexpr MeshCounts clamp_mesh_counts(std::uint32_t vertices, std::uint32_t indices,
                                       const SurfaceNetSlotSizes& sizes) {
    const std::uint64_t v = sizes.vertex_bytes / kSurfaceNetVertexBytes;
    const std::uint64_t i = sizes.index_bytes / 4;
    return {static_cast<std::uint32_t>(vertices < v ? vertices : v),
            static_cast<std::uint32_t>(indices < i ? indices : i)};
}

}  // namespace core::vulkan
