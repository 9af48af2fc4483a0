#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "util/shared_bytes.h"
#include "vulkan/surfacenet.h"

namespace core::engine {
struct MessageHub;
}

namespace core::base {

inline constexpr std::size_t kNeighborDirections = 26;

// One terrain chunk's surface-net meshing: what to mesh, the cell sizes around it, and the
// flags the chunk manager keeps on it.
struct ChunkJob {
    std::uint64_t id = 0;  // also the object id of its mesh jobs and results
    std::uint64_t variant_key = 0;
    util::SharedBytes variant;  // its own hermite variant, when it brings one
    std::array<float, kNeighborDirections> neighbor_scales{};
    std::array<float, 2> detail{};  // focus (x, z) when last queued or dispatched
    float resolution = 0.0f;
    float terrain_scale = 0.0f;
    float size = 0.0f;
    float cell_size = 0.0f;
    std::array<float, 3> origin{};
    std::array<float, 3> min_corner{};
    std::uint32_t seed = 0;
    float dispatched_max_scale = 0.0f;
    bool variant_registered = false;
    bool ready = false;
    bool pending = true;
    bool remesh = false;

    static ChunkJob make(std::uint64_t variant_key, util::SharedBytes variant, float resolution,
                         float terrain_scale, float size, float cell_size,
                         std::array<float, 3> origin, std::array<float, 3> min_corner,
                         std::uint32_t seed);

    vulkan::ChunkParams params() const;
    std::vector<std::uint8_t> params_bytes() const;
    // Registers its own variant once, then sends the mesh job; clears `remesh`.
    void dispatch(const engine::MessageHub& hub);
};

// The largest of 0 and `values`, NaN passed over.
float max_scale(const std::array<float, kNeighborDirections>& values);
// Samples of grid margin a chunk needs for neighbours `neighbor_scales` around cells of
// `cell_size`.
std::uint32_t chunk_margin(const std::array<float, kNeighborDirections>& neighbor_scales,
                           float cell_size);

}  // namespace core::base
