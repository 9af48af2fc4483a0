#pragma once

#include "util/result.h"
#include "util/rw_lock.h"
#include "util/shared_bytes.h"
#include "vulkan/buffer.h"
#include "vulkan/records/render_object_desc.h"
#include "vulkan/render_object.h"
#include "vulkan/texture.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace core::vulkan {

class VulkanContext;

// Descriptions that arrived while their pipeline was still being built, by pipeline name, in
// arrival order; one vector holds an id at most once.
using PendingObjects = std::unordered_map<std::string, std::vector<RenderObjectDesc>>;
// Textures set for ids that had no render object yet.
using PendingTextures = std::unordered_map<std::uint64_t, std::shared_ptr<Texture>>;

// The live render objects behind their read-write lock, and what waits for them: descriptions
// whose pipeline is still being built and textures set before their object exists. Objects
// are made with the context's pipelines, object set allocator and default texture, which
// outlive them; whatever a frame in flight may still use goes to the release queue. Every
// operation takes the write lock, frame recording the read lock. Render thread only.
class RenderObjects {
  public:
    explicit RenderObjects(VulkanContext& context) : context_(&context) {}
    RenderObjects(const RenderObjects&) = delete;
    RenderObjects& operator=(const RenderObjects&) = delete;

    // A new object under the description's id (one it replaces is retired). While its
    // pipeline is being built the description waits instead; "Pipeline not found" when there
    // is no such pipeline.
    util::Result<void> create_render_object(RenderObjectDesc desc);
    // An object drawn from buffers made elsewhere: indexed, one instance, with a shadow set
    // when `casts_shadow`. "Pipeline not found" and "Vertex buffer missing".
    util::Result<void> create_gpu_render_object(std::uint64_t id, const std::string& pipeline_name,
                                                std::shared_ptr<Buffer> vertex_buffer,
                                                std::shared_ptr<Buffer> index_buffer,
                                                std::uint32_t index_count,
                                                std::optional<std::vector<std::uint8_t>> uniforms,
                                                bool visible, bool casts_shadow);
    // Retires the object and drops what waits under its id; an unknown id is warned about.
    // Stops on a poisoned lock.
    void destroy_render_object(std::uint64_t id);
    // New uniforms and visibility also reach a waiting description; geometry updates do not.
    // Without an object an update changes nothing, and visibility fails with "Render object
    // not found". A buffer too small for the new bytes is replaced and the old one retired.
    util::Result<void> update_object_uniforms(std::uint64_t id, std::vector<std::uint8_t> bytes);
    util::Result<void> update_object_vertices(std::uint64_t id, std::uint32_t vertex_count,
                                              const util::SharedBytes& bytes);
    util::Result<void> update_object_indices(std::uint64_t id, std::uint32_t index_count,
                                             const util::SharedBytes& bytes);
    util::Result<void> update_object_instances(std::uint64_t id, std::uint32_t instance_count,
                                               std::uint32_t shadow_instance_count,
                                               const util::SharedBytes& bytes);
    util::Result<void> set_object_visibility(std::uint64_t id, bool visible);
    // Binds the texture into a fresh object set (the old set and texture are retired), or
    // keeps it for the id until its object is created.
    util::Result<void> set_object_texture(std::uint64_t id, std::shared_ptr<Texture> texture);

    // Takes out the descriptions that waited for pipeline `name`, in arrival order.
    std::vector<RenderObjectDesc> take_pending(const std::string& name);

    // The live objects under the read lock; an empty guard when the lock is poisoned.
    util::RwLock<RenderObjectMap>::ReadGuard read() const { return objects_.read(); }
    const PendingObjects& pending_objects() const { return pending_objects_; }
    const PendingTextures& pending_textures() const { return pending_textures_; }
    // The lock around the objects, for tests that make it fail as a writer dying in it would.
    util::RwLock<RenderObjectMap>& objects_lock() { return objects_; }

  private:
    VulkanContext* context_;
    util::RwLock<RenderObjectMap> objects_;
    PendingObjects pending_objects_;
    PendingTextures pending_textures_;
};

}  // namespace core::vulkan
