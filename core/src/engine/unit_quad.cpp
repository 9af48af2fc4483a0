/*
 * Builds the quad mesh of four shared corners and six indices.
 */
#include "engine/unit_quad.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "vulkan/records/vertex_layouts.h"

namespace core::engine {

// The buffer is read with VertexPosTex's stride, so padding in the struct would shift each later
// corner.
static_assert(sizeof(UnitQuadVertex) == vulkan::VertexPosTex::kStride);

Mesh unit_quad_mesh(std::string name) {
    const std::vector<UnitQuadVertex> vertices = {
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f}},
        {{1.0f, 0.0f, 0.0f}, {1.0f, 0.0f}},
        {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f}},
        {{1.0f, 1.0f, 0.0f}, {1.0f, 1.0f}},
    };
    return Mesh::create(std::move(name), vertices, std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3});
}

}  // namespace core::engine
