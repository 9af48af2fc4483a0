/*
 * Builds a chunk's meshing job, packs its parameters for the shader and sends it to the render
 * target. make fills in the identity and geometry, the neighbour scales and detail are set on the
 * job afterwards, and dispatch reads them all through params. They must therefore be current
 * before dispatch is called, as the message carries a copy of the bytes.
 */
#include "base/chunk_manager/chunk_job.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/chunk_manager/chunk_cache_key.h"
#include "engine/engine_message.h"
#include "engine/message_hub.h"

namespace core::base {

float max_scale(const std::array<float, kNeighborDirections>& values) {
    float m = 0.0f;
    for (float v : values) {
        if (v > m) {  // false for NaN
            m = v;
        }
    }
    return m;
}

// The margin is the coarsest neighbour's cell measured in own cells, rounded up, plus one, and
// capped at 8. A neighbour cell of 2 around cells of 0.5 gives 4 + 1 = 5; neighbours no coarser
// than the chunk give 1.
std::uint32_t chunk_margin(const std::array<float, kNeighborDirections>& neighbor_scales,
                           float cell_size) {
    float m = 1.0f;
    for (float s : neighbor_scales) {
        const float ratio = std::ceil(s / cell_size);
        if (ratio > m) {  // false for NaN
            m = ratio;
        }
    }
    if (m <= 1.0f) {
        return 1;
    }
    // Testing against 7 before the cast also catches an infinite ratio, which could not be
    // converted to an integer.
    return m >= 7.0f ? 8u : static_cast<std::uint32_t>(m) + 1;
}

ChunkJob ChunkJob::make(std::uint64_t variant_key, util::SharedBytes variant, float resolution,
                        float terrain_scale, float size, float cell_size,
                        std::array<float, 3> origin, std::array<float, 3> min_corner,
                        std::uint32_t seed) {
    ChunkJob job;
    job.id = chunk_cache_key(origin, min_corner, size);
    job.variant_key = variant_key;
    job.variant = std::move(variant);
    job.resolution = resolution;
    job.terrain_scale = terrain_scale;
    job.size = size;
    job.cell_size = cell_size;
    job.origin = origin;
    job.min_corner = min_corner;
    job.seed = seed;
    return job;
}

vulkan::ChunkParams ChunkJob::params() const {
    const float margin = static_cast<float>(chunk_margin(neighbor_scales, cell_size));
    vulkan::ChunkParams p;
    // The last entry is the sample count per axis: the margin on both sides plus resolution + 1
    // grid points. Margin 5 and resolution 32 make 43.
    p.config = {terrain_scale, margin, cell_size, 2.0f * margin + resolution + 1.0f};
    p.offset = {origin[0] + min_corner[0], origin[1] + min_corner[1], origin[2] + min_corner[2],
                static_cast<float>(seed)};
    p.neighbor_scales = neighbor_scales;
    p.detail = detail;
    return p;
}

std::vector<std::uint8_t> ChunkJob::params_bytes() const {
    const vulkan::ChunkParams p = params();
    std::vector<std::uint8_t> bytes(sizeof(p));
    std::memcpy(bytes.data(), &p, sizeof(p));
    return bytes;
}

void ChunkJob::dispatch(const engine::MessageHub& hub) {
    // The variant must be sent ahead of the mesh job that names its key; the flag keeps later
    // dispatches from sending it again.
    if (variant && !variant_registered) {
        hub.send(engine::MessageTarget::Render,
                 engine::msg::RegisterHermiteVariant{variant, variant_key});
        variant_registered = true;
    }
    auto bytes = params_bytes();
    // Remembers the scale this mesh was made for, so ChunkManager::update can tell whether a later
    // neighbour change outgrows it.
    dispatched_max_scale = max_scale(neighbor_scales);
    // Reads and clears the request in one step, so a requested remesh is urgent once and the next
    // dispatch is ordinary again.
    const bool urgent = std::exchange(remesh, false);
    hub.send(engine::MessageTarget::Render,
             engine::msg::DispatchSurfaceNet{std::move(bytes), id, variant_key, urgent});
}

}  // namespace core::base
