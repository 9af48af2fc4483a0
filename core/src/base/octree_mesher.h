#pragma once

#include <array>
#include <cstdint>

namespace core::base {

// The octree mesher's two fixed compute pipelines, their storage bindings and push range.
inline constexpr const char* kOctreeVertexPipeline = "octree_vertex";
inline constexpr const char* kOctreeRingPipeline = "octree_ring";
inline constexpr std::array<std::uint32_t, 6> kOctreeVertexBindings{0, 1, 2, 3, 6, 7};
inline constexpr std::array<std::uint32_t, 6> kOctreeRingBindings{2, 3, 5, 6, 8, 9};
inline constexpr std::uint32_t kOctreePushBytes = 16;
inline constexpr std::uint32_t kOctreeHeaderWords = 512;

// Texts the mesher's build reports when it cannot run.
inline constexpr const char* kOctreeBuildPipelineMissing = "octree_build pipeline missing";
inline constexpr const char* kOctreeVertexPipelineMissing = "octree vertex pipeline missing";
inline constexpr const char* kOctreeNoDirectBuffer = "no free direct mesh buffer";

}  // namespace core::base
