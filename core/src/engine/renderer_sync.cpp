/*
 * Compares the scenes with what the render thread has already been sent, and sends the difference.
 * The registry stays read-locked throughout, while scenes are write-locked one at a time because
 * syncing clears their dirty flags. Pipelines, objects and updates gather in one batch; camera and
 * light messages are sent directly and so go ahead of it. The sync state remembers sent pipelines,
 * created objects and the last placements between calls. Objects and pipelines no longer in use
 * are removed at the end, unless some scene could not be locked.
 */
#include "engine/renderer_sync.h"

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/message_hub.h"
#include "vulkan/font_atlas_texture.h"
#include "vulkan/shadow_matrix.h"

namespace core::engine {

namespace {

// The light's direction as a unit vector; zero when it has no usable length.
glm::vec3 light_direction(const vulkan::ShadowLight& light) {
    // The negated comparison also catches a NaN length, which a plain length <= 0 would let
    // through.
    const float length = glm::length(light.direction);
    if (!(length > 0.0f) || !std::isfinite(length)) {
        return glm::vec3(0.0f);
    }
    return light.direction / length;
}

// Brightness of a light shining downwards; 0 for one that is level, upwards or unusable.
float light_intensity(glm::vec3 n) {
    // Straight down (n.y = -1) gives 1, and n.y = -0.5 gives about 0.66. The clamp keeps a
    // negative base away from the fractional power, which would yield NaN.
    return std::pow(std::max(0.0f, -n.y), 0.6f);
}

// Copies byte by byte through memcpy, so the target needs no alignment. The caller must make sure
// that sizeof(T) bytes fit there.
template <class T>
void put(std::uint8_t* at, const T& value) {
    std::memcpy(at, &value, sizeof(T));
}

void send_camera_and_light(const Scene& scene, const MessageHub& hub) {
    // Without a light the camera message still carries a downward direction, with brightness 0.
    glm::vec4 light_vector(0.0f, -1.0f, 0.0f, 0.0f);
    glm::vec3 n(0.0f);
    float w = 0.0f;
    if (scene.light) {
        n = light_direction(*scene.light);
        w = light_intensity(n);
        light_vector = glm::vec4(n, w);
    }
    hub.send(MessageTarget::Render,
             msg::SceneCamera{scene.camera->view_matrix(), scene.camera->projection_matrix(),
                              light_vector, scene.id});
    if (!scene.light) {
        // Sent even without a light, so the render thread learns that the scene has none. No
        // shadow message follows in that case.
        hub.send(MessageTarget::Render, msg::SceneLight{0, {}, scene.id});
        return;
    }
    const vulkan::ShadowLight& light = *scene.light;
    hub.send(MessageTarget::Render, msg::SceneLight{1, light, scene.id});

    // A view matrix needs an up vector that is not parallel to the light. For a nearly vertical
    // light, such as n.y = -1, the Y axis would be parallel, so Z is used.
    const glm::vec3 up = std::fabs(n.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
    const glm::mat4 light_vp =
        vulkan::compute_shadow_light_matrix(light, scene.camera->position(), up);
    msg::SceneShadow shadow;
    shadow.scene_id = scene.id;
    std::uint8_t* at = shadow.shadow_uniforms.data();
    put(at, light_vp);
    // The matrix fills bytes 0 to 63 and the vector 64 to 79, so the shadow parameters start at
    // 80. The assertion below ties the total to the size of the message's block.
    put(at + 64, glm::vec4(light.direction, w));
    put(at + 80, scene.shadow_params);
    static_assert(sizeof(glm::mat4) + sizeof(glm::vec4) + sizeof(scene.shadow_params) ==
                  sizeof(shadow.shadow_uniforms));
    hub.send(MessageTarget::Render, std::move(shadow));
}

std::shared_ptr<vulkan::Texture> resolve_texture(const Scene& scene, const Entity& e) {
    if (!e.texture) {
        return nullptr;
    }
    if (*e.texture == "font_atlas") {
        return vulkan::font_atlas_texture();
    }
    // An unknown name gives null instead of an error, and the object is then created without a
    // texture.
    auto it = scene.textures.find(*e.texture);
    return it == scene.textures.end() ? nullptr : it->second;
}

// Writes each index with its lowest byte first, whatever the host's byte order: 0x01020304 becomes
// 04 03 02 01.
util::SharedBytes index_bytes(const std::vector<std::uint32_t>& indices) {
    std::vector<std::uint8_t> bytes(indices.size() * 4);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const std::uint32_t v = indices[i];
        bytes[i * 4 + 0] = static_cast<std::uint8_t>(v);
        bytes[i * 4 + 1] = static_cast<std::uint8_t>(v >> 8);
        bytes[i * 4 + 2] = static_cast<std::uint8_t>(v >> 16);
        bytes[i * 4 + 3] = static_cast<std::uint8_t>(v >> 24);
    }
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// The message gets its own immutable copy, so the scene may change its bytes while the render
// thread still reads the old ones.
util::SharedBytes copy_bytes(const std::vector<std::uint8_t>& bytes) {
    return std::make_shared<const std::vector<std::uint8_t>>(bytes);
}

void sync_entity(RendererSyncState& state, Scene& scene, Entity& e, bool camera_changed,
                 std::unordered_set<std::uint64_t>& seen_objects,
                 std::vector<EngineMessage>& batch) {
    const std::uint64_t oid = object_id(scene.id, e.id);
    // Marked as seen even when there is no mesh, so an object that already exists stays for as
    // long as its entity does.
    seen_objects.insert(oid);
    const Mesh* m = scene.mesh_of(e);

    // An object created now carries the mesh as it is, so it needs no geometry update; the
    // mesh's flags stay set for the other entities drawing it and are cleared after the scene.
    bool created_now = false;
    // An entity without a mesh is not recorded as created, so its object is made by the first sync
    // that finds one.
    if (m != nullptr && !state.created_objects.contains(oid)) {
        if (m->is_gpu_mesh()) {
            // This message has no instance data, so instances_dirty is left alone and the check
            // further down can still send it.
            batch.emplace_back(msg::CreateGpuRenderObject{
                e.pipeline, pack_entity_uniforms(e), m->gpu_vertex_buffer, m->gpu_index_buffer, oid,
                m->gpu_index_count, e.visible, e.casts_shadow});
            e.uniforms_dirty = false;
            e.transform.dirty = false;
        } else {
            vulkan::RenderObjectDesc desc;
            desc.pipeline = e.pipeline;
            desc.uniforms = pack_entity_uniforms(e);
            desc.texture_name = e.texture;
            desc.vertices = m->vertices;
            desc.id = oid;
            desc.indices = m->indices;
            if (e.instances) {
                desc.instances = copy_bytes(*e.instances);
            }
            desc.texture = resolve_texture(scene, e);
            desc.vertex_count = m->vertex_count;
            desc.vertex_stride = m->vertex_stride;
            desc.instance_count = e.instance_count;
            desc.shadow_instance_count = e.shadow_instance_count;
            desc.visible = e.visible;
            desc.casts_shadow = e.casts_shadow;
            batch.emplace_back(msg::CreateRenderObject{std::move(desc)});
            e.uniforms_dirty = false;
            e.instances_dirty = false;
        }
        e.casts_shadow_dirty = false;
        e.receives_shadow_dirty = false;
        state.created_objects.insert(oid);
        created_now = true;
    }

    // Geometry updates are only for objects from an earlier sync whose mesh data lies in the
    // scene; GPU meshes are skipped.
    if (m != nullptr && !m->is_gpu_mesh() && !created_now) {
        if (m->vertices_dirty) {
            batch.emplace_back(msg::UpdateVertices{m->vertices, oid, m->vertex_count});
        }
        if (m->indices_dirty && m->indices) {
            // The message carries the number of indices, not bytes: six indices give 24 bytes and
            // a count of 6.
            batch.emplace_back(msg::UpdateIndices{index_bytes(*m->indices), oid,
                                                  static_cast<std::uint32_t>(m->indices->size())});
        }
    }

    // A camera change resends the uniforms of each entity in the scene, even where the entity
    // itself did not change.
    if (e.uniforms_dirty || e.transform.dirty || camera_changed) {
        batch.emplace_back(msg::UpdateUniforms{pack_entity_uniforms(e), oid});
        e.uniforms_dirty = false;
        e.transform.dirty = false;
    }

    if (e.instances_dirty) {
        if (e.instances) {
            batch.emplace_back(msg::UpdateInstances{copy_bytes(*e.instances), oid, e.instance_count,
                                                    e.shadow_instance_count});
        }
        e.instances_dirty = false;
    }

    if (e.visibility_dirty) {
        batch.emplace_back(msg::SetVisibility{oid, e.visible});
        e.visibility_dirty = false;
    }
}

void sync_scene(RendererSyncState& state, Scene& scene, const MessageHub& hub,
                const std::optional<std::pair<float, float>>& pointer,
                std::unordered_set<std::string>& seen_pipelines,
                std::unordered_set<std::uint64_t>& seen_objects,
                std::vector<EngineMessage>& batch) {
    if (scene.ui) {
        // Stays empty when there is no pointer, which clears the position the UI held before.
        std::optional<glm::vec2> wanted;
        if (pointer) {
            wanted = glm::vec2(pointer->first, pointer->second);
        }
        if (scene.ui->pointer_position() != wanted) {
            scene.ui->set_pointer_position(wanted);
        }
    }

    // Read once before the entities, because the camera's flag is cleared at the end of the scene.
    const bool camera_changed = scene.camera->is_dirty() && scene.refresh_on_camera_change;

    for (const auto& [name, desc] : scene.pipelines) {
        seen_pipelines.insert(name);
        // Pipelines are known by name across scenes, so a name that two scenes share is sent once.
        // They enter the batch before this scene's objects, which refer to them.
        if (!state.sent_pipelines.contains(name)) {
            batch.emplace_back(msg::AddPipeline{desc});
            state.sent_pipelines.insert(name);
        }
    }

    send_camera_and_light(scene, hub);

    for (auto& [id, e] : scene.entities) {
        sync_entity(state, scene, e, camera_changed, seen_objects, batch);
    }
    // Every entity drawing a changed mesh has had its update by now.
    scene.clear_mesh_dirty();
    scene.camera->clear_dirty();
}

bool same_rect(const std::array<float, 4>& a, const std::array<float, 4>& b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

// Compares position by position, so the same placements in another order count as a change.
bool same_placements(const std::vector<vulkan::RenderTargetPlacement>& a,
                     const std::vector<vulkan::RenderTargetPlacement>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || !same_rect(a[i].rect, b[i].rect) ||
            !same_rect(a[i].clip, b[i].clip) ||
            !same_rect(a[i].exclusions[0], b[i].exclusions[0]) ||
            !same_rect(a[i].exclusions[1], b[i].exclusions[1])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<std::uint8_t> pack_entity_uniforms(const Entity& entity) {
    // The model matrix takes the first 64 bytes and the entity's own uniforms follow: 16 bytes of
    // uniforms make a block of 80.
    const glm::mat4 model = entity.transform.to_matrix();
    std::vector<std::uint8_t> block(sizeof(glm::mat4) + entity.uniforms.size());
    // Little-endian hosts only (x86-64 and ARM64): the floats go out as they lie in memory.
    std::memcpy(block.data(), &model, sizeof(glm::mat4));
    if (!entity.uniforms.empty()) {
        std::memcpy(block.data() + sizeof(glm::mat4), entity.uniforms.data(),
                    entity.uniforms.size());
    }
    return block;
}

std::optional<vulkan::RenderTargetPlacement> resolve_placement(
    const SceneRegistry& registry, const vulkan::RenderTargetSpec& spec) {
    if (!spec.anchor) {
        return std::nullopt;
    }
    const SharedScene shared = registry.find(spec.anchor->scene_id);
    if (!shared) {
        return std::nullopt;
    }
    // Takes the scene's read lock, so the caller must not hold that scene's write lock.
    const auto scene = shared->read();
    if (!scene || !scene->ui) {
        return std::nullopt;
    }
    return scene->ui->resolve_anchor(*spec.anchor, spec.id);
}

bool is_pipeline_unused(const SceneRegistry& registry, const std::string& name) {
    for (const auto& [id, shared] : registry.scenes) {
        const auto scene = shared->read();
        // A scene that cannot be read may still use the pipeline, so the answer is the cautious
        // one. The registry's scenes are all checked, not just those in its order list.
        if (!scene || scene->pipelines.contains(name)) {
            return false;
        }
    }
    return true;
}

void synchronise_renderer(RendererSyncState& state,
                          const util::RwLock<SceneRegistry>& registry_lock, const MessageHub& hub,
                          std::optional<std::pair<float, float>> pointer) {
    const auto registry = registry_lock.read();
    if (!registry) {
        return;
    }
    std::unordered_set<std::string> seen_pipelines;
    std::unordered_set<std::uint64_t> seen_objects;
    std::vector<EngineMessage> batch;
    bool complete = true;

    for (const std::uint64_t id : registry->order) {
        const SharedScene shared = registry->find(id);
        // An id without a scene does not make the pass incomplete, so the objects of a removed
        // scene go unseen and are destroyed below.
        if (!shared) {
            continue;
        }
        // The guard ends with each turn of the loop, so placements can read-lock the same scenes
        // afterwards.
        auto scene = shared->write();
        if (!scene) {
            complete = false;
            continue;
        }
        sync_scene(state, *scene, hub, pointer, seen_pipelines, seen_objects, batch);
    }

    std::vector<vulkan::RenderTargetPlacement> placements;
    for (const vulkan::RenderTargetSpec& spec : vulkan::snapshot_render_targets()) {
        if (auto placement = resolve_placement(*registry, spec)) {
            placements.push_back(*placement);
        }
    }
    // Sent only on a change. An empty list counts as one when there were placements before, so the
    // render thread hears that the last one is gone.
    if (!same_placements(placements, state.previous_placements)) {
        batch.emplace_back(msg::RenderTargets{placements});
        state.previous_placements = std::move(placements);
    }

    if (!batch.empty()) {
        hub.send(MessageTarget::Render, msg::Batch{std::move(batch)});
    }

    // A skipped scene's objects were not seen; destroying them now would be wrong.
    if (!complete) {
        return;
    }
    for (auto it = state.created_objects.begin(); it != state.created_objects.end();) {
        if (is_object_unseen(*it, seen_objects)) {
            // Goes out after the batch, so creations and updates from this pass are queued first.
            // Erasing the id lets the object be created again if its entity returns.
            hub.send(MessageTarget::Render, msg::DestroyRenderObject{*it});
            it = state.created_objects.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = state.sent_pipelines.begin(); it != state.sent_pipelines.end();) {
        // Both tests are needed: the first covers the scenes synced in this pass, the second the
        // whole registry.
        if (!seen_pipelines.contains(*it) && is_pipeline_unused(*registry, *it)) {
            hub.send(MessageTarget::Render, msg::RemovePipeline{*it});
            it = state.sent_pipelines.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace core::engine
