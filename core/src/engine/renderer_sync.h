#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/entity.h"
#include "engine/scene_registry.h"
#include "util/rw_lock.h"
#include "vulkan/records/render_target_anchor.h"
#include "vulkan/render_target_registry.h"

namespace core::engine {

struct MessageHub;

// What the update thread has already told the render thread. A new render context knows
// nothing, so reset() makes the next pass send everything again.
struct RendererSyncState {
    std::unordered_set<std::string> sent_pipelines;
    std::unordered_set<std::uint64_t> created_objects;
    std::vector<vulkan::RenderTargetPlacement> previous_placements;

    void reset() {
        sent_pipelines.clear();
        created_objects.clear();
        previous_placements.clear();
    }
};

// The scene id in the high half, the entity id (mod 2^32) in the low half.
inline std::uint64_t object_id(std::uint64_t scene_id, std::uint64_t entity_id) {
    return (scene_id << 32) | (entity_id & 0xffffffffu);
}

// The entity's per-object block: its model matrix (sixteen f32, column by column), then its
// uniform bytes unchanged.
std::vector<std::uint8_t> pack_entity_uniforms(const Entity& entity);

// The helpers below take the registry the caller already holds locked: taking its read lock a
// second time on the same thread could deadlock behind a waiting writer.

// Where an anchored spec is shown right now; none without an anchor, or when the anchor's scene
// is missing, poisoned or has no UI. Read-locks that scene.
std::optional<vulkan::RenderTargetPlacement> resolve_placement(
    const SceneRegistry& registry, const vulkan::RenderTargetSpec& spec);

// True when no scene of the registry lists the pipeline; a poisoned scene counts as listing it.
bool is_pipeline_unused(const SceneRegistry& registry, const std::string& name);

inline bool is_object_unseen(std::uint64_t oid, const std::unordered_set<std::uint64_t>& seen) {
    return !seen.contains(oid);
}

// One synchronisation pass over the active scenes: per scene its camera and light messages,
// then one Batch of everything else that changed (only when there is something), then the
// destroy and remove messages. `pointer` is the engine's pointer position, which every UI is
// kept at. Skipped whole when the registry's lock is poisoned.
void synchronise_renderer(RendererSyncState& state, const util::RwLock<SceneRegistry>& registry,
                          const MessageHub& hub, std::optional<std::pair<float, float>> pointer);

}  // namespace core::engine
