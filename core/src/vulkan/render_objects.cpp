/*
 * Turns scene descriptions into drawable objects with their own GPU buffers and descriptor sets,
 * and keeps them current until they are destroyed. A description whose pipeline is still being
 * built waits in a list under that pipeline's name, and a texture that arrives before its object
 * waits under the object's id; creation picks both up later. Live objects sit in one map behind a
 * write lock. Frames in flight may still read what an update replaces, so replaced buffers, sets
 * and whole objects go to the context's retire call instead of being destroyed on the spot.
 */
#include "vulkan/render_objects.h"

#include "util/log.h"
#include "util/panic.h"
#include "vulkan/font_atlas_texture.h"
#include "vulkan/vulkan_context.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <span>
#include <utility>

namespace core::vulkan {

namespace {

constexpr const char* kTarget = "core::vulkan::vulkan_context";
// Coherent memory makes host writes visible to the device without an explicit flush, so the writes
// below need no flush after them.
constexpr VkMemoryPropertyFlags kHostMemory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

// A view, not a copy: it is valid only while the shared bytes live. Null gives an empty span, so
// callers test for emptiness alone and need no null check of their own.
std::span<const std::uint8_t> bytes_of(const util::SharedBytes& bytes) {
    if (bytes == nullptr) {
        return {};
    }
    return {bytes->data(), bytes->size()};
}

// A host-visible buffer of exactly `length` bytes holding `data`.
util::Result<std::shared_ptr<Buffer>> filled_buffer(const std::shared_ptr<Device>& device,
                                                    const void* data, VkDeviceSize length,
                                                    VkBufferUsageFlags usage) {
    // The buffer stays a local value until its bytes are in. A failed write returns here and the
    // local goes out of scope, so callers get either a filled buffer or an error.
    KTRY_ASSIGN(auto buffer, Buffer::create(device, length, usage, kHostMemory));
    KTRY(buffer.write(0, data, length));
    return std::make_shared<Buffer>(std::move(buffer));
}

// The uniform block of a new object. A map that fails on a buffer made a moment ago most
// likely means the device is gone; the creation fails with that text.
util::Result<std::shared_ptr<Buffer>> uniform_buffer(const std::shared_ptr<Device>& device,
                                                     std::span<const std::uint8_t> bytes) {
    KTRY_ASSIGN(auto buffer, Buffer::create(device, bytes.size(),
                                            VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, kHostMemory));
    if (auto written = buffer.write(0, bytes.data(), bytes.size()); !written.ok()) {
        return util::Error::text(fmt::format("Failed to map uniform buffer: {}", written.error()));
    }
    return std::make_shared<Buffer>(std::move(buffer));
}

// Whether set number `set` of the pipeline lists `binding`. The bounds test comes first, so a set
// index past the end of the lists answers false instead of reading outside them.
bool set_declares(const Pipeline& pipeline, std::size_t set, std::uint32_t binding) {
    const SetBindingLists& lists = pipeline.set_bindings();
    return set < lists.size() &&
           std::find(lists[set].begin(), lists[set].end(), binding) != lists[set].end();
}

// A combined image sampler written without a sampler is invalid to draw with, so this stops the
// program rather than returning an error. Callers run it before they write the texture to a set.
void require_sampler(const Texture& texture) {
    if (texture.sampler() == VK_NULL_HANDLE) {
        util::panic("Texture at binding 1 of an object set has no sampler");
    }
}

// Binding 0 of the shadow pass's set 0 is the object's uniform block. Until the shadow
// pipeline has a set layout there is nothing to allocate from, which is an error, not a stop.
util::Result<PooledDescriptorSet> allocate_shadow_set(FreeableDescriptorAllocator& allocator,
                                                      const std::optional<Pipeline>& shadow,
                                                      const Device& device,
                                                      const Buffer& uniforms) {
    // The order matters: the optional is tested before it is dereferenced, and the layout list is
    // known to be non-empty before front() below reads it.
    if (!shadow || shadow->set_layouts().empty()) {
        return util::Error::text("Shadow pipeline has no set layout");
    }
    KTRY_ASSIGN(auto set, allocator.allocate(shadow->set_layouts().front()));
    write_uniform_buffer(set.handle(), device, 0, uniforms);
    return set;
}

// The object's own set from the pipeline's last layout, with the uniform block written to
// binding 0 when that set declares it. Pipelines with fewer than two layouts give no set.
util::Result<void> attach_object_set(RenderObject& object, const Pipeline& pipeline,
                                     FreeableDescriptorAllocator& allocator, const Device& device) {
    // The per-object set is the last one the pipeline declares: with three layouts, `last` is 2
    // and set 2 is allocated. With none or one the function returns early, which also keeps
    // `set_count - 1` from wrapping at zero.
    const std::size_t set_count = pipeline.set_layouts().size();
    if (set_count < 2) {
        return util::Ok();
    }
    const std::size_t last = set_count - 1;
    KTRY_ASSIGN(object.object_set, allocator.allocate(pipeline.set_layouts()[last]));
    if (set_declares(pipeline, last, 0)) {
        write_uniform_buffer(object.object_set->handle(), device, 0, *object.uniform_buffer);
        // Remembered for later: grow_uniform_buffer and set_object_texture read this flag to
        // decide whether a fresh set needs binding 0 written again.
        object.object_set_binds_uniform = true;
    }
    return util::Ok();
}

// Runs `update` on the live object with `id` under the write lock: "Lock failed" when the lock
// is poisoned, success without a call when there is no such object.
template <class Update>
util::Result<void> update_live_object(util::RwLock<RenderObjectMap>& objects, std::uint64_t id,
                                      Update update) {
    // The guard lives until this function returns, so `update` runs with the map locked. It must
    // not lock the map again, and it must not keep the reference it is given.
    auto locked = objects.write();
    if (!locked) {
        return util::Error::text("Lock failed");
    }
    auto found = locked->find(id);
    if (found == locked->end()) {
        return util::Ok();
    }
    return update(found->second);
}

// Inserts under `id`; an object it replaces is retired like a destroyed one.
void insert_object(VulkanContext& ctx, RenderObjectMap& objects, std::uint64_t id,
                   RenderObject object) {
    // try_emplace leaves its argument untouched when the key already exists, so `object` is still
    // whole for the exchange below. A plain emplace gives no such guarantee and could leave
    // nothing to put in the old object's place.
    auto [at, inserted] = objects.try_emplace(id, std::move(object));
    if (!inserted) {
        ctx.retire(std::exchange(at->second, std::move(object)));
    }
}

// Makes `buffer` hold at least `length` bytes: a shorter buffer is replaced by one of exactly
// `length` bytes and retired, since frames in flight may still read it; a longer one is kept.
util::Result<void> regrow(VulkanContext& ctx, std::shared_ptr<Buffer>& buffer, VkDeviceSize length,
                          VkBufferUsageFlags usage, const char* what, std::uint64_t id) {
    // Buffers grow but do not shrink here: with 64 bytes in place, a request for 48 keeps the
    // buffer and one for 96 replaces it with 96 bytes.
    if (buffer->size() >= length) {
        return util::Ok();
    }
    KLOG_INFO(kTarget, "Resizing {} buffer for object {}", what, id);
    // Created before the old buffer is touched, so a failed allocation leaves the object with the
    // buffer it had. The old contents are not copied over; write_grown fills the new buffer.
    KTRY_ASSIGN(auto grown, Buffer::create(ctx.device(), length, usage, kHostMemory));
    ctx.retire(std::exchange(buffer, std::make_shared<Buffer>(std::move(grown))));
    return util::Ok();
}

// regrow, then the bytes written to the front of the buffer.
util::Result<void> write_grown(VulkanContext& ctx, std::shared_ptr<Buffer>& buffer,
                               std::span<const std::uint8_t> bytes, VkBufferUsageFlags usage,
                               const char* what, std::uint64_t id) {
    // `buffer` is a reference to the object's own pointer, so after a regrow the write below goes
    // to the new buffer. When the bytes are shorter than the buffer, the tail keeps its old
    // contents, and the callers therefore store the new element count as well.
    KTRY(regrow(ctx, buffer, bytes.size(), usage, what, id));
    return buffer->write(0, bytes.data(), bytes.size());
}

// A set that frames in flight may still bind, with what it names. Members go in reverse:
// the sets before the buffer and the texture.
struct RetiredSets {
    // Both users fill just part of this: growing a uniform block retires the buffer and the sets
    // and leaves `texture` empty, while changing a texture retires the object set and the texture
    // and leaves `buffer` empty.
    std::shared_ptr<Buffer> buffer;
    std::shared_ptr<Texture> texture;
    std::optional<PooledDescriptorSet> object_set;
    std::optional<PooledDescriptorSet> shadow_set;
};

// A fresh set of `old`'s layout with binding 0 naming `uniforms` and, when `texture_binding`,
// binding 1 copied from `old`.
util::Result<PooledDescriptorSet> fresh_uniform_set(FreeableDescriptorAllocator& allocator,
                                                    const Device& device,
                                                    const PooledDescriptorSet& old,
                                                    const Buffer& uniforms, bool texture_binding) {
    // Descriptors in a newly allocated set are undefined until written, so what the old set held
    // at the bindings in use has to be put in again.
    KTRY_ASSIGN(auto fresh, allocator.allocate(old.layout()));
    write_uniform_buffer(fresh.handle(), device, 0, uniforms);
    if (texture_binding) {
        // Copied from the old set rather than rebuilt from the object's `texture`, because that
        // pointer can be null while the set names the default or a procedural texture.
        copy_descriptor(old.handle(), fresh.handle(), device, 1);
    }
    return fresh;
}

// A uniform block that outgrew its buffer moves to a new one of exactly `length` bytes, and
// the sets naming the buffer move to fresh sets that name the new one: a set in use by a
// frame in flight must not be written. The old buffer and sets wait out the release delay.
// A failure changes nothing.
util::Result<void> grow_uniform_buffer(VulkanContext& ctx, FreeableDescriptorAllocator& sets,
                                       RenderObject& object, VkDeviceSize length,
                                       std::uint64_t id) {
    KLOG_INFO(kTarget, "Resizing UBO buffer for object {}", id);
    KTRY_ASSIGN(auto grown, Buffer::create(ctx.device(), length, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                                           kHostMemory));
    // From here to the swaps, everything new is held in locals. If a set allocation fails, they
    // are destroyed in reverse order, the fresh sets before the buffer they name, and the object
    // still uses its old buffer and sets.
    auto buffer = std::make_shared<Buffer>(std::move(grown));
    const Device& device = *ctx.device();
    std::optional<PooledDescriptorSet> object_set;
    if (object.object_set && object.object_set_binds_uniform) {
        KTRY_ASSIGN(auto fresh, fresh_uniform_set(sets, device, *object.object_set, *buffer,
                                                  object.object_set_binds_texture));
        object_set = std::move(fresh);
    }
    std::optional<PooledDescriptorSet> shadow_set;
    // A shadow set names the uniform buffer at binding 0 whenever it exists, so it needs no flag
    // like the one tested for the object set. It has no texture to copy, hence the false below.
    if (object.shadow_set) {
        KTRY_ASSIGN(shadow_set,
                    fresh_uniform_set(sets, device, *object.shadow_set, *buffer, false));
    }

    // Nothing below returns an error, so buffer and sets change together. A set that was not
    // renewed stays on the object, and its place in `retired` stays empty.
    RetiredSets retired;
    retired.buffer = std::exchange(object.uniform_buffer, std::move(buffer));
    if (object_set) {
        retired.object_set = std::exchange(object.object_set, std::move(object_set));
    }
    if (shadow_set) {
        retired.shadow_set = std::exchange(object.shadow_set, std::move(shadow_set));
    }
    ctx.retire(std::move(retired));
    return util::Ok();
}

}  // namespace

// Members would otherwise be destroyed in reverse order of declaration, texture first and
// descriptor sets last. The explicit resets turn that round, so the sets are gone before the
// buffers and texture they name.
RenderObject::~RenderObject() {
    object_set.reset();
    shadow_set.reset();
    pipeline_name.clear();
    vertex_buffer.reset();
    index_buffer.reset();
    instance_buffer.reset();
    uniform_buffer.reset();
    texture.reset();
}

// Builds the whole object in a local and inserts it at the end. Success can also mean that the
// description was only queued because its pipeline is still building. A pipeline that is neither
// ready nor building is an error.
util::Result<void> RenderObjects::create_render_object(RenderObjectDesc desc) {
    VulkanContext& ctx = *context_;
    if (!ctx.pipelines().contains(desc.pipeline)) {
        if (ctx.pipelines().building(desc.pipeline)) {
            std::vector<RenderObjectDesc>& waiting = pending_objects_[desc.pipeline];
            // A second request for the same id under this pipeline replaces the first, so the list
            // does not create the object twice. The newer one goes to the back of the list.
            std::erase_if(waiting, [&](const RenderObjectDesc& w) { return w.id == desc.id; });
            waiting.push_back(std::move(desc));
            return util::Ok();
        }
    }
    // Made (and cached) even when the pipeline turns out to be missing below.
    std::shared_ptr<Texture> procedural;
    // A texture given directly wins over a name, so the name is looked up only when there is none.
    if (desc.texture_name && desc.texture == nullptr) {
        // A text made before the atlas existed named it without finding it; the render thread
        // has rendered it by now.
        procedural = *desc.texture_name == "font_atlas"
                         ? font_atlas_texture()
                         : ctx.procedural_textures().create(*desc.texture_name);
    }
    if (!ctx.pipelines().contains(desc.pipeline)) {
        return util::Error::text("Pipeline not found");
    }
    const Pipeline& pipeline = ctx.pipelines().at(desc.pipeline);
    const std::shared_ptr<Device>& device = ctx.device();

    // A failure further down returns and destroys this local with whatever it has gathered so far.
    // No frame has drawn it, so it needs no release delay.
    RenderObject object;
    // Points into the bytes held by `desc`, which has to stay intact until the unit-square test
    // below has read them.
    const std::span<const std::uint8_t> vertices = bytes_of(desc.vertices);
    KTRY_ASSIGN(object.vertex_buffer, filled_buffer(device, vertices.data(), vertices.size(),
                                                    VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));

    // Null and empty index lists are treated alike: no index buffer and a count of 0.
    // update_object_indices will not add an index buffer to such an object later.
    if (desc.indices != nullptr && !desc.indices->empty()) {
        const std::vector<std::uint32_t>& indices = *desc.indices;
        KTRY_ASSIGN(auto index_buffer,
                    filled_buffer(device, indices.data(),
                                  static_cast<VkDeviceSize>(indices.size()) * sizeof(std::uint32_t),
                                  VK_BUFFER_USAGE_INDEX_BUFFER_BIT));
        object.index_buffer = std::move(index_buffer);
        // Clamped because a plain cast would wrap: 4294967302 indices would become 6, whereas the
        // clamp gives 4294967295.
        object.index_count = static_cast<std::uint32_t>(
            std::min<std::size_t>(indices.size(), std::numeric_limits<std::uint32_t>::max()));
    }

    if (const std::span<const std::uint8_t> instances = bytes_of(desc.instances);
        !instances.empty()) {
        // Left null when there are no instance bytes, and update_object_instances then ignores the
        // object.
        KTRY_ASSIGN(object.instance_buffer,
                    filled_buffer(device, instances.data(), instances.size(),
                                  VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));
    }

    object.texture = desc.texture;
    // Taken out of the pending textures only once the object is in, so a failed creation keeps it.
    bool took_pending_texture = false;
    // Without a uniform block the object gets no uniform buffer, no descriptor set and no shadow
    // set. A texture waiting for its id then stays in pending_textures_, and `model` keeps its
    // default.
    if (desc.uniforms) {
        KTRY_ASSIGN(object.uniform_buffer, uniform_buffer(device, *desc.uniforms));

        KTRY(attach_object_set(object, pipeline, *ctx.object_set_allocator_, *device));
        if (object.object_set) {
            const std::size_t last = pipeline.set_layouts().size() - 1;
            if (set_declares(pipeline, last, 1)) {
                // First match wins: a texture set through set_object_texture while no object was
                // live, then the description's own, then the one made from its name, then the
                // default. The binding is declared by the layout, so something valid must be
                // written even when the scene names no texture.
                std::shared_ptr<Texture> chosen;
                if (auto pending = pending_textures_.find(desc.id);
                    pending != pending_textures_.end()) {
                    chosen = pending->second;
                    took_pending_texture = true;
                } else if (desc.texture != nullptr) {
                    chosen = desc.texture;
                } else if (procedural != nullptr) {
                    chosen = procedural;
                } else {
                    chosen = ctx.default_texture();
                }
                require_sampler(*chosen);
                write_combined_image_sampler(object.object_set->handle(), *device, 1,
                                             chosen->view(), chosen->sampler());
                // Tells grow_uniform_buffer that a fresh set must take binding 1 over from the old
                // one.
                object.object_set_binds_texture = true;
                if (took_pending_texture) {
                    // The object must own the texture its set now names, since the pending entry
                    // that held it is erased after the insert.
                    object.texture = chosen;
                }
            }
            if (desc.casts_shadow) {
                // Reached only when the object also got its own set, so a caster whose pipeline
                // has fewer than two layouts has no shadow set.
                KTRY_ASSIGN(auto shadow_set,
                            allocate_shadow_set(*ctx.object_set_allocator_, ctx.shadow_pipeline(),
                                                *device, *object.uniform_buffer));
                object.shadow_set = std::move(shadow_set);
            }
        }
    }

    object.pipeline_name = desc.pipeline;
    object.vertex_count = desc.vertex_count;
    object.instance_count = desc.instance_count;
    object.shadow_instance_count = desc.shadow_instance_count;
    object.visible = desc.visible;
    object.casts_shadow = desc.casts_shadow;
    // The null test comes first because the call dereferences the index list. An object without
    // indices is not treated as a unit square.
    object.unit_square =
        desc.indices != nullptr &&
        is_unit_square_mesh(vertices, desc.vertex_stride, desc.vertex_count, *desc.indices);
    if (desc.uniforms) {
        object.model = mat4_at(*desc.uniforms, 0);
    }

    // Locked only now, so the buffer creation and uploads above do not hold up readers of the map.
    auto objects = objects_.write();
    if (!objects) {
        return util::Error::text("Lock failed");
    }
    insert_object(ctx, *objects, desc.id, std::move(object));
    if (took_pending_texture) {
        pending_textures_.erase(desc.id);
    }
    return util::Ok();
}

// Registers buffers the caller has already built, so only the uniform block and the sets are made
// here. Unlike create_render_object it does not queue: a pipeline that is still building gives the
// same error as an unknown one.
util::Result<void> RenderObjects::create_gpu_render_object(
    std::uint64_t id, const std::string& pipeline_name, std::shared_ptr<Buffer> vertex_buffer,
    std::shared_ptr<Buffer> index_buffer, std::uint32_t index_count,
    std::optional<std::vector<std::uint8_t>> uniforms, bool visible, bool casts_shadow) {
    VulkanContext& ctx = *context_;
    auto found = ctx.pipelines().find(pipeline_name);
    if (found == ctx.pipelines().end()) {
        return util::Error::text("Pipeline not found");
    }
    if (vertex_buffer == nullptr) {
        // Frame recording binds it unconditionally.
        return util::Error::text("Vertex buffer missing");
    }
    const Pipeline& pipeline = found->second;

    RenderObject object;
    if (uniforms) {
        KTRY_ASSIGN(object.uniform_buffer, uniform_buffer(ctx.device(), *uniforms));
        KTRY(attach_object_set(object, pipeline, *ctx.object_set_allocator_, *ctx.device()));
        // Sits inside the uniforms branch because the shadow set names the uniform buffer, which
        // exists only here.
        if (casts_shadow) {
            // Returned like the other failures: a full pool must not stop the render thread.
            auto shadow_set = allocate_shadow_set(*ctx.object_set_allocator_, ctx.shadow_pipeline(),
                                                  *ctx.device(), *object.uniform_buffer);
            if (!shadow_set.ok()) {
                return util::Error::text(fmt::format("Failed to allocate shadow descriptor set: {}",
                                                     shadow_set.error().description()));
            }
            object.shadow_set = std::move(shadow_set).value();
        }
    }

    object.pipeline_name = pipeline_name;
    object.vertex_buffer = std::move(vertex_buffer);
    object.index_buffer = std::move(index_buffer);
    object.index_count = index_count;
    object.instance_count = 1;
    object.shadow_instance_count = std::numeric_limits<std::uint32_t>::max();
    object.visible = visible;
    // The shadow pass draws it only when it has a shadow set.
    object.casts_shadow = true;

    auto objects = objects_.write();
    if (!objects) {
        return util::Error::text("Lock failed");
    }
    insert_object(ctx, *objects, id, std::move(object));
    return util::Ok();
}

// Removes the id from everywhere it can be: the waiting texture, the waiting descriptions and the
// live map. The waiting entries go first because the function returns early when no live object is
// found, and a leftover description would bring the object back once its pipeline is ready.
void RenderObjects::destroy_render_object(std::uint64_t id) {
    VulkanContext& ctx = *context_;
    pending_textures_.erase(id);
    for (auto& [name, waiting] : pending_objects_) {
        std::erase_if(waiting, [&](const RenderObjectDesc& w) { return w.id == id; });
    }
    auto objects = objects_.write();
    // The function returns nothing, so a lock failure cannot be reported to the caller as the
    // other methods do.
    if (!objects) {
        util::panic("Failed to lock render_objects for writing");
    }
    auto found = objects->find(id);
    if (found == objects->end()) {
        KLOG_WARN(kTarget, "VulkanContext: Attempted to destroy non-existent object {}", id);
        return;
    }
    // Moved out before the erase: erasing the entry directly would run its destructor now, while
    // frames in flight may still use its buffers and sets.
    ctx.retire(std::move(found->second));
    objects->erase(found);
}

// Replaces the uniform block of a waiting or a live object. An unknown id, or an object made
// without uniforms, counts as success and changes nothing.
util::Result<void> RenderObjects::update_object_uniforms(std::uint64_t id,
                                                         std::vector<std::uint8_t> bytes) {
    VulkanContext& ctx = *context_;
    for (auto& [name, waiting] : pending_objects_) {
        auto it = std::find_if(waiting.begin(), waiting.end(),
                               [&](const RenderObjectDesc& w) { return w.id == id; });
        if (it != waiting.end()) {
            // No GPU work yet: creation will upload these bytes in place of the ones first queued.
            it->uniforms = std::move(bytes);
            return util::Ok();
        }
    }
    auto objects = objects_.write();
    if (!objects) {
        return util::Error::text("Lock failed");
    }
    auto found = objects->find(id);
    if (found == objects->end() || found->second.uniform_buffer == nullptr) {
        return util::Ok();
    }
    RenderObject& object = found->second;
    // Kept in step with the block, since `model` is a copy of the matrix at its front and would
    // otherwise describe the object's previous place.
    object.model = mat4_at(bytes, 0);
    if (object.uniform_buffer->size() < bytes.size()) {
        KTRY(grow_uniform_buffer(ctx, *ctx.object_set_allocator_, object, bytes.size(), id));
    }
    // After a growth, `uniform_buffer` is the new buffer, still unfilled until this write;
    // otherwise the bytes go over the front of the existing one.
    return object.uniform_buffer->write(0, bytes.data(), bytes.size());
}

util::Result<void> RenderObjects::update_object_vertices(std::uint64_t id,
                                                         std::uint32_t vertex_count,
                                                         const util::SharedBytes& bytes) {
    VulkanContext& ctx = *context_;
    return update_live_object(objects_, id, [&](RenderObject& object) -> util::Result<void> {
        KTRY(write_grown(ctx, object.vertex_buffer, bytes_of(bytes),
                         VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, "vertex", id));
        // Stored after the write, so an update that returns an error keeps the previous count.
        object.vertex_count = vertex_count;
        // The new mesh is not tested again. Leaving the flag set would let the object hide earlier
        // draws that its new shape may not cover.
        object.unit_square = false;
        return util::Ok();
    });
}

util::Result<void> RenderObjects::update_object_indices(std::uint64_t id, std::uint32_t index_count,
                                                        const util::SharedBytes& bytes) {
    VulkanContext& ctx = *context_;
    return update_live_object(objects_, id, [&](RenderObject& object) -> util::Result<void> {
        // Logged but reported as success, and the bytes are dropped: this method refills an index
        // buffer and does not add one.
        if (object.index_buffer == nullptr) {
            KLOG_ERROR(kTarget, "Attempted to update indices on an object without an index buffer");
            return util::Ok();
        }
        KTRY(write_grown(ctx, object.index_buffer, bytes_of(bytes),
                         VK_BUFFER_USAGE_INDEX_BUFFER_BIT, "index", id));
        object.index_count = index_count;
        object.unit_square = false;
        return util::Ok();
    });
}

util::Result<void> RenderObjects::update_object_instances(std::uint64_t id,
                                                          std::uint32_t instance_count,
                                                          std::uint32_t shadow_instance_count,
                                                          const util::SharedBytes& bytes) {
    VulkanContext& ctx = *context_;
    return update_live_object(objects_, id, [&](RenderObject& object) -> util::Result<void> {
        // An object created without instance data stays that way, and neither count changes.
        if (object.instance_buffer == nullptr) {
            return util::Ok();
        }
        KTRY(write_grown(ctx, object.instance_buffer, bytes_of(bytes),
                         VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, "instance", id));
        object.instance_count = instance_count;
        object.shadow_instance_count = shadow_instance_count;
        return util::Ok();
    });
}

// Waiting descriptions are searched before live objects. An id found in neither is an error here,
// whereas update_object_uniforms lets it pass.
util::Result<void> RenderObjects::set_object_visibility(std::uint64_t id, bool visible) {
    for (auto& [name, waiting] : pending_objects_) {
        auto it = std::find_if(waiting.begin(), waiting.end(),
                               [&](const RenderObjectDesc& w) { return w.id == id; });
        if (it != waiting.end()) {
            // Creation copies this flag into the object, so an object hidden while waiting starts
            // out hidden.
            it->visible = visible;
            return util::Ok();
        }
    }
    auto objects = objects_.write();
    if (!objects) {
        return util::Error::text("Failed to lock render_objects for writing");
    }
    auto found = objects->find(id);
    if (found == objects->end()) {
        return util::Error::text("Render object not found");
    }
    found->second.visible = visible;
    return util::Ok();
}

util::Result<void> RenderObjects::set_object_texture(std::uint64_t id,
                                                     std::shared_ptr<Texture> texture) {
    VulkanContext& ctx = *context_;
    if (texture == nullptr) {
        return util::Error::text("Texture missing");
    }
    auto objects = objects_.write();
    if (!objects) {
        return util::Error::text("Lock failed");
    }
    auto found = objects->find(id);
    if (found == objects->end()) {
        // Kept until create_render_object binds it or destroy_render_object drops it; a later call
        // for the same id overwrites it. An object waiting for its pipeline is not in the map yet,
        // so its texture lands here too.
        pending_textures_[id] = std::move(texture);
        return util::Ok();
    }
    RenderObject& object = found->second;
    auto pipeline = ctx.pipelines().find(object.pipeline_name);
    if (pipeline == ctx.pipelines().end()) {
        return util::Error::text("Pipeline not found");
    }
    const std::size_t set_count = pipeline->second.set_layouts().size();
    // The count is tested first so that `set_count - 1` cannot wrap when there are no layouts. An
    // object whose set has no binding 1 cannot show a texture, so the call succeeds and leaves it
    // as it was.
    if (set_count < 2 || !set_declares(pipeline->second, set_count - 1, 1) || !object.object_set) {
        return util::Ok();
    }
    require_sampler(*texture);
    // Frames in flight may still read the current set, and a set in use must not be written.
    // The object moves to a fresh set; the old set and texture wait out the release delay.
    KTRY_ASSIGN(auto fresh, ctx.object_set_allocator_->allocate(object.object_set->layout()));
    // The fresh set starts undefined, so the uniform block is named again, but only if the old set
    // had it at binding 0. The shadow set names no texture and stays in use.
    if (object.object_set_binds_uniform && object.uniform_buffer != nullptr) {
        write_uniform_buffer(fresh.handle(), *ctx.device(), 0, *object.uniform_buffer);
    }
    write_combined_image_sampler(fresh.handle(), *ctx.device(), 1, texture->view(),
                                 texture->sampler());
    // The swap comes after the last step that can return an error, so a failed allocation leaves
    // the object drawing with its old set and texture.
    RetiredSets retired;
    retired.object_set = std::exchange(object.object_set, std::move(fresh));
    retired.texture = std::exchange(object.texture, std::move(texture));
    ctx.retire(std::move(retired));
    return util::Ok();
}

// Hands over the descriptions waiting for pipeline `name`, in the order they were queued, or an
// empty list if there are none. Once taken they are out of reach of update_object_uniforms,
// set_object_visibility and destroy_render_object until they are created.
std::vector<RenderObjectDesc> RenderObjects::take_pending(const std::string& name) {
    auto found = pending_objects_.find(name);
    if (found == pending_objects_.end()) {
        return {};
    }
    // Moved into a local before the entry is erased. The caller then owns a separate list and can
    // loop over it even if create_render_object queues new descriptions meanwhile.
    std::vector<RenderObjectDesc> waiting = std::move(found->second);
    pending_objects_.erase(found);
    return waiting;
}

}  // namespace core::vulkan
