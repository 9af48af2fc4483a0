#pragma once

#include <glm/vec3.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/hair_gen/hair_strand.h"

namespace core::base {

struct HairVertex {
    float position[4];  // w = 1
    float tangent[4];   // w = 0
    float colour[4];    // a = 0.5
};
static_assert(sizeof(HairVertex) == 48);

// Chunks stay small enough for one vertex buffer each; indices count from the chunk's own
// first vertex.
inline constexpr std::size_t kHairChunkMaxVertices = 480'000;

struct HairChunk {
    std::vector<HairVertex> vertices;
    std::vector<std::uint32_t> indices;
};

// Each strand becomes a three-sided tube; a strand never spans two chunks.
std::vector<HairChunk> build_hair_chunks(std::span<const HairStrand> strands,
                                         glm::vec3 head_centre);

}  // namespace core::base
