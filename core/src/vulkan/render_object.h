#pragma once

#include "vulkan/buffer.h"
#include "vulkan/freeable_descriptor_allocator.h"
#include "vulkan/quad_cover.h"
#include "vulkan/release_queue.h"
#include "vulkan/texture.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace core::vulkan {

// The renderer's drawable for one scene entity (id: scene id in the high 32 bits, entity id
// in the low 32) or for a mesh whose buffers were built elsewhere.
//
// Release order: the descriptor sets go back to their pool, then the pipeline name, the
// vertex, index, instance and uniform buffers, then the texture.
struct RenderObject {
    std::optional<PooledDescriptorSet> object_set;
    std::optional<PooledDescriptorSet> shadow_set;
    std::string pipeline_name;
    std::shared_ptr<Buffer> vertex_buffer;
    std::shared_ptr<Buffer> index_buffer;
    std::shared_ptr<Buffer> instance_buffer;
    std::shared_ptr<Buffer> uniform_buffer;
    std::shared_ptr<Texture> texture;
    std::uint32_t vertex_count = 0;
    std::uint32_t index_count = 0;
    std::uint32_t instance_count = 0;
    std::uint32_t shadow_instance_count = 0;
    bool visible = true;
    bool casts_shadow = false;
    // Binding 0 of object_set holds uniform_buffer (its pipeline's last set declares it), so a
    // regrown uniform buffer is written there again.
    bool object_set_binds_uniform = false;
    // Binding 1 of object_set holds a texture, which a replacement set copies over.
    bool object_set_binds_texture = false;
    // Whether a draw can hide those before it: its mesh is the unit square (as created; any
    // later geometry update clears this) and `model` the matrix leading its object block.
    bool unit_square = false;
    Mat4 model = mat4_at({}, 0);

    RenderObject() = default;
    RenderObject(RenderObject&&) noexcept = default;
    RenderObject& operator=(RenderObject&&) noexcept = default;
    ~RenderObject();
};

using RenderObjectMap = std::unordered_map<std::uint64_t, RenderObject>;

// The scene that owns an object: the high half of its id.
constexpr std::uint64_t object_owner(std::uint64_t object_id) {
    return object_id >> 32;
}

}  // namespace core::vulkan
