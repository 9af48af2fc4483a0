/*
 * Builds meshes without geometry and swaps in new vertex or index blocks, raising the matching
 * dirty flag on each swap.
 */
#include "engine/mesh.h"

namespace core::engine {

Mesh Mesh::empty(std::string mesh_name, std::uint32_t stride) {
    Mesh mesh;
    mesh.name = std::move(mesh_name);
    mesh.vertex_stride = stride;
    return mesh;
}

// The stride stays as it was and `count` is taken unchecked, so both must fit `bytes`.
void Mesh::set_vertices(std::vector<std::uint8_t> bytes, std::uint32_t count) {
    vertices = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    vertex_count = count;
    vertices_dirty = true;
}

void Mesh::set_indices(std::optional<std::vector<std::uint32_t>> index_list) {
    indices = index_list
                  ? std::make_shared<const std::vector<std::uint32_t>>(std::move(*index_list))
                  : nullptr;
    indices_dirty = true;
}

}  // namespace core::engine
