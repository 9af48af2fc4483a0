#pragma once

#include "util/rw_lock.h"
#include "vulkan/buffer.h"
#include "vulkan/freeable_descriptor_allocator.h"
#include "vulkan/texture.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace core::vulkan {

// How many frames a retired object waits before it is released: by then the frame slot that
// last drew it has been waited on.
inline constexpr std::uint64_t RELEASE_DELAY_FRAMES = 4;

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

    RenderObject() = default;
    RenderObject(RenderObject&&) noexcept = default;
    RenderObject& operator=(RenderObject&&) noexcept = default;
    ~RenderObject();
};

// An object taken out of the renderer at frame `retired_at`, or a texture and descriptor set
// that an object let go while frames in flight may still use them.
struct DeferredRelease {
    std::uint64_t retired_at = 0;
    std::optional<RenderObject> object;
    std::shared_ptr<Texture> texture;
    std::optional<PooledDescriptorSet> descriptor_set;
};

using RenderObjectMap = std::unordered_map<std::uint64_t, RenderObject>;
using SharedRenderObjects = std::shared_ptr<util::RwLock<RenderObjectMap>>;

// The scene that owns an object: the high half of its id.
constexpr std::uint64_t object_owner(std::uint64_t object_id) {
    return object_id >> 32;
}

}  // namespace core::vulkan
