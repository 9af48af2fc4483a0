#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace core::vulkan {

// The octree mesher's two fixed compute pipelines, their storage bindings and push range.
inline constexpr const char* kOctreeVertexPipeline = "octree_vertex";
inline constexpr const char* kOctreeRingPipeline = "octree_ring";
inline constexpr std::array<std::uint32_t, 12> kOctreeBuildBindings{0, 1, 2, 3, 4,  5,
                                                                    6, 7, 8, 9, 10, 11};
inline constexpr std::array<std::uint32_t, 6> kOctreeVertexBindings{0, 1, 2, 3, 6, 7};
inline constexpr std::array<std::uint32_t, 6> kOctreeRingBindings{2, 3, 5, 6, 8, 9};
inline constexpr std::uint32_t kOctreePushBytes = 16;
inline constexpr std::uint32_t kOctreeHeaderWords = 512;
inline constexpr std::uint32_t kOctreeHeaderBytes = kOctreeHeaderWords * 4;

// Texts the mesher's build reports when it cannot run.
inline constexpr const char* kOctreeBuildPipelineMissing = "octree_build pipeline missing";
inline constexpr const char* kOctreeVertexPipelineMissing = "octree vertex pipeline missing";
inline constexpr const char* kOctreeNoDirectBuffer = "no free direct mesh buffer";

// Buffer sizes by binding, before and after the first build allocates the large ones.
// Binding 7 is the shared parameter buffer and 13 aliases 2, so neither has a size here.
inline constexpr std::array<std::uint64_t, 14> kOctreeInitialBytes{16, 16, 16, 16, 16, 16, 32,
                                                                   0,  16, 16, 16, 16, 64, 0};
inline constexpr std::array<std::uint64_t, 14> kOctreeBuiltBytes{
    48'000'000,  12'000'000,  48'000'000,           48'000'000, 16, 108'000'000, 32, 0, 288'000'000,
    192'000'016, 576'000'000, 2'048 + (1ull << 26), 64,         0};
static_assert(kOctreeBuiltBytes[11] == 67'110'912);
inline constexpr std::uint64_t kOctreeDirectVertexBytes = 19'200'000;
inline constexpr std::uint64_t kOctreeDirectIndexBytes = 14'400'000;
inline constexpr std::uint32_t kOctreeCounterBytes = 32;  // eight u32; the first four read
inline constexpr std::uint32_t kOctreeParamBinding = 7;
inline constexpr std::uint32_t kOctreeHeaderBinding = 11;
inline constexpr std::uint32_t kOctreeIndirectBinding = 12;
// Byte offsets of the indirect dispatches in binding 12: refinement, passes 3/4/6, vertex and
// direct passes, ring pass.
inline constexpr std::array<std::uint32_t, 4> kOctreeIndirectOffsets{0, 12, 24, 36};

// Header words the host sets or reads.
inline constexpr std::uint32_t kOctreeHeaderNodes = 0;
inline constexpr std::uint32_t kOctreeHeaderSlots = 3;
inline constexpr std::uint32_t kOctreeHeaderNodeCapacity = 18;
inline constexpr std::uint32_t kOctreeHeaderSlotCapacity = 19;
inline constexpr std::uint32_t kOctreeHeaderListCapacity = 20;
inline constexpr std::uint32_t kOctreeHeaderLevelCounts = 496;
inline constexpr std::uint32_t kOctreeMaxLevels = 12;
inline constexpr std::uint32_t kOctreeNodeCapacity = 9'000'000;
inline constexpr std::uint32_t kOctreeSlotCapacity = 3'000'000;
inline constexpr std::uint32_t kOctreeDirectSlotCapacity = 400'000;
inline constexpr std::uint32_t kOctreeListCapacity = 0x00800000;
// Pieces of at least this many triangles survive the read-back's filter.
inline constexpr std::uint32_t kOctreeKeepTriangles = 4'000;

// Four words w0..w3 pushed to every octree pass.
using OctreePush = std::array<std::uint32_t, 4>;
static_assert(sizeof(OctreePush) == kOctreePushBytes);

// The request's words cut or zero-padded to 512, with the host's three capacities on top.
std::array<std::uint32_t, kOctreeHeaderWords> octree_header(std::span<const std::uint32_t> words,
                                                            bool direct);
// Refinement levels a request may ask for: negative counts as none; above twelve is refused.
bool octree_levels_valid(std::int32_t levels);
std::uint32_t octree_level_count(std::int32_t levels);

// The recorded build as a list of steps, for the recorder and for checking it.
struct OctreeStep {
    enum class Pipeline : std::uint8_t { Build, Vertex, Ring };
    Pipeline pipeline = Pipeline::Build;
    OctreePush push{};
    int indirect_offset = -1;   // -1: a 1 x 1 x 1 dispatch
    bool split_before = false;  // submit what came before and start a new command buffer
};
std::vector<OctreeStep> octree_build_steps(std::uint32_t levels, float root_extent,
                                           std::int32_t vertex_constant_a,
                                           std::int32_t vertex_constant_b, bool direct,
                                           bool color_from_position, std::uint32_t index_capacity);

// The read-back's warnings: the build ran out of nodes, slots or list space.
bool octree_capacity_exceeded(std::span<const std::uint32_t, kOctreeHeaderWords> header);

// What the read-back may read of the GPU's counts: indices cut to the index capacity (with the
// rings-without-a-vertex warning), vertices cut to what the position and normal buffers hold
// (16 bytes each). An empty result makes no buffers.
struct OctreeReadCounts {
    std::uint32_t vertices = 0;
    std::uint32_t indices = 0;
    bool ring_warning = false;      // indices beyond capacity, or rings without a vertex
    bool vertices_clamped = false;  // more vertices counted than the buffers hold
    bool empty() const { return indices == 0; }
};
OctreeReadCounts octree_read_counts(std::uint32_t indices_written,
                                    std::optional<std::uint32_t> rings_without_vertex,
                                    std::uint32_t vertices, std::uint32_t index_capacity,
                                    std::uint64_t position_bytes, std::uint64_t normal_bytes);

// One finished vertex: position, normal, colour.
struct OctreeVertex {
    std::array<float, 4> position{};
    std::array<float, 4> normal{};
    std::array<float, 4> color{};
};
static_assert(sizeof(OctreeVertex) == 48);

std::vector<OctreeVertex> octree_vertices(std::span<const float> positions,
                                          std::span<const float> normals, std::uint32_t count,
                                          bool color_from_position);
// Turns every triangle whose face normal points against its vertex normals around (b and c
// swapped); triangles with repeated or out-of-range indices are left as they are.
void octree_fix_winding(std::span<const OctreeVertex> vertices,
                        std::vector<std::uint32_t>& indices);
// Keeps the triangles of pieces with at least 4,000 triangles and of the largest piece.
std::vector<std::uint32_t> octree_filter_components(std::uint32_t vertex_count,
                                                    std::span<const std::uint32_t> indices);
// The LAB_DUMP_TREE file: n, 64 header words, 8 n words of nodes and 16 n words of node data.
std::vector<std::uint32_t> octree_tree_dump(std::span<const std::uint32_t> header,
                                            std::span<const std::uint32_t> nodes,
                                            std::span<const std::uint32_t> node_data);

}  // namespace core::vulkan
