/*
 * Turns strand polylines into triangular tubes, packed into chunks with a vertex limit. The chunk
 * is chosen before a strand is appended, because its indices are based on the vertices already
 * there. Each point then gives a ring of three vertices, and neighbouring rings are joined by
 * triangles.
 */
#include "base/hair_gen/hair_mesh.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace core::base {

namespace {

glm::vec3 normalise_or_zero(glm::vec3 v) {
    const float inverse = 1.0f / std::sqrt(glm::dot(v, v));
    // A zero vector gives an infinite inverse and an overflowing length gives 0; both end as the
    // zero vector, which callers can test for.
    if (!std::isfinite(inverse) || !(inverse > 0.0f)) {
        return glm::vec3(0.0f);
    }
    return v * inverse;
}

HairVertex vertex(glm::vec3 position, glm::vec3 tangent, glm::vec3 colour) {
    return HairVertex{{position.x, position.y, position.z, 1.0f},
                      {tangent.x, tangent.y, tangent.z, 0.0f},
                      {colour.x, colour.y, colour.z, 0.5f}};
}

void append_strand(HairChunk& chunk, const HairStrand& strand, glm::vec3 centre) {
    const auto base = static_cast<std::uint32_t>(chunk.vertices.size());
    const std::size_t m = strand.points.size();
    for (std::size_t k = 0; k < m; ++k) {
        const glm::vec3 p = strand.points[k];
        const float w = k < strand.widths.size() ? strand.widths[k] : 0.0f;
        // Inner points take the direction between both neighbours, the ends that to their single
        // neighbour. A lone point gets a zero tangent.
        const glm::vec3 t = normalise_or_zero(strand.points[std::min(k + 1, m - 1)] -
                                              strand.points[k == 0 ? 0 : k - 1]);
        const glm::vec3 r = normalise_or_zero(p - centre);
        glm::vec3 b = normalise_or_zero(glm::cross(t, r));
        // A strand running straight away from the centre has no sideways direction from this cross
        // product, so the z axis stands in for the radius.
        if (b == glm::vec3(0.0f)) {
            b = normalise_or_zero(glm::cross(t, glm::vec3(0.0f, 0.0f, 1.0f)));
        }
        const glm::vec3 side = normalise_or_zero(glm::cross(b, t));
        // Darker towards the root.
        const float along = m > 1 ? static_cast<float>(k) / static_cast<float>(m - 1) : 0.0f;
        // The brightness is 0.55 at the root, 0.775 a quarter of the way along and 1 at the tip.
        const glm::vec3 colour = (0.55f + 0.45f * std::sqrt(along)) * strand.colour;
        chunk.vertices.push_back(vertex(p + 0.5f * w * b - 0.15f * w * side, t, colour));
        chunk.vertices.push_back(vertex(p - 0.5f * w * b - 0.15f * w * side, t, colour));
        chunk.vertices.push_back(vertex(p + 0.35f * w * side, t, colour));
    }
    // Two triangles on each of three sides make 18 indices per segment, so 6 points give 18
    // vertices and 90 indices. The tube's ends stay open.
    for (std::size_t j = 0; j + 1 < m; ++j) {
        const std::uint32_t a = base + 3 * static_cast<std::uint32_t>(j);
        chunk.indices.insert(chunk.indices.end(),
                             {a, a + 1, a + 3, a + 1, a + 4, a + 3, a + 1, a + 2, a + 4, a + 2,
                              a + 5, a + 4, a + 2, a, a + 5, a, a + 3, a + 5});
    }
}

}  // namespace

std::vector<HairChunk> build_hair_chunks(std::span<const HairStrand> strands,
                                         glm::vec3 head_centre) {
    std::vector<HairChunk> chunks;
    HairChunk chunk;
    for (const HairStrand& strand : strands) {
        // An oversized strand still goes in whole, into a chunk of its own; the empty check avoids
        // pushing an empty chunk before it.
        if (!chunk.vertices.empty() &&
            chunk.vertices.size() + 3 * strand.points.size() > kHairChunkMaxVertices) {
            chunks.push_back(std::move(chunk));
            chunk = HairChunk{};
        }
        append_strand(chunk, strand, head_centre);
    }
    if (!chunk.vertices.empty()) {
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

}  // namespace core::base
