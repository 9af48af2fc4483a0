#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/shared_bytes.h"

namespace core::vulkan {
class Buffer;
}  // namespace core::vulkan

namespace core::engine {

// Named vertex data shared by every entity that names it. The byte and index vectors are shared
// immutably with the render messages built from them, so a change replaces the vector instead of
// writing into it.
struct Mesh {
    std::string name;
    util::SharedBytes vertices = std::make_shared<const std::vector<std::uint8_t>>();
    bool vertices_dirty = true;
    util::SharedIndices indices;  // null when the mesh is drawn without an index list
    bool indices_dirty = true;
    std::shared_ptr<vulkan::Buffer> gpu_vertex_buffer;
    std::shared_ptr<vulkan::Buffer> gpu_index_buffer;
    std::uint32_t gpu_index_count = 0;
    std::uint32_t vertex_count = 0;
    std::uint32_t vertex_stride = 0;

    // Vertices of one of the three vertex kinds (32, 20 or 12 bytes), copied as they lie in
    // memory.
    template <class Vertex>
    static Mesh create(std::string mesh_name, const std::vector<Vertex>& vertex_list,
                       std::optional<std::vector<std::uint32_t>> index_list = std::nullopt);

    static Mesh empty(std::string mesh_name, std::uint32_t stride);

    // Both GPU buffers present: the geometry already lives on the GPU and is never sent as bytes.
    bool is_gpu_mesh() const { return gpu_vertex_buffer && gpu_index_buffer; }

    // Replace the geometry and mark it for sending to every object drawn with this mesh.
    void set_vertices(std::vector<std::uint8_t> bytes, std::uint32_t count);
    void set_indices(std::optional<std::vector<std::uint32_t>> index_list);

    // Called by the renderer synchronisation once every entity of the scene has seen the change.
    void clear_dirty() {
        vertices_dirty = false;
        indices_dirty = false;
    }
};

template <class Vertex>
Mesh Mesh::create(std::string mesh_name, const std::vector<Vertex>& vertex_list,
                  std::optional<std::vector<std::uint32_t>> index_list) {
    static_assert(std::is_trivially_copyable_v<Vertex>, "vertices are copied as raw bytes");
    static_assert(sizeof(Vertex) == 32 || sizeof(Vertex) == 20 || sizeof(Vertex) == 12,
                  "a mesh vertex is 32, 20 or 12 bytes");
    std::vector<std::uint8_t> bytes(vertex_list.size() * sizeof(Vertex));
    if (!bytes.empty()) {
        std::memcpy(bytes.data(), vertex_list.data(), bytes.size());
    }
    Mesh mesh;
    mesh.name = std::move(mesh_name);
    mesh.vertices = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    if (index_list) {
        mesh.indices = std::make_shared<const std::vector<std::uint32_t>>(std::move(*index_list));
    }
    mesh.vertex_count = static_cast<std::uint32_t>(vertex_list.size());
    mesh.vertex_stride = static_cast<std::uint32_t>(sizeof(Vertex));
    return mesh;
}

}  // namespace core::engine
