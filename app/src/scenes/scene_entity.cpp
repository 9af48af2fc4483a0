/*
 * Writes a widget's results for one step into its engine entity: placement into the transform,
 * shader parameters into the uniforms. The two object writers differ only in depth and share
 * store_placed, while glyphs also carry visibility.
 */
#include "scenes/scene_entity.h"

#include <algorithm>

#include "base/ui_node.h"
#include "engine/scene.h"

namespace drelvane {

namespace {

// The rectangle's corner becomes the translation and its size the scale: a 300 by 200 node at (10,
// 20) gives (10, 20, z) and (300, 200, 1).
void store_placed(core::engine::Scene& scene, std::uint64_t entity_id,
                  const core::base::UiNode& node, const ObjectParams& params, float z) {
    core::engine::Entity* e = scene.find_entity(entity_id);
    if (e == nullptr) {
        return;
    }
    const core::base::Rect& r = node.visual_rect;
    e->transform.translation = {r.x, r.y, z};
    e->transform.scale = {r.width, r.height, 1.0f};
    // Assigning the fields marks nothing by itself, so the flag is raised by hand.
    e->transform.dirty = true;
    e->set_uniforms(params);
}

}  // namespace

void store_object_params(core::engine::Scene& scene, std::uint64_t entity_id,
                         const core::base::UiNode& node, const ObjectParams& params) {
    store_placed(scene, entity_id, node, params, 0.0f);
}

void store_object_params_raised(core::engine::Scene& scene, std::uint64_t entity_id,
                                const core::base::UiNode& node, const ObjectParams& params) {
    store_placed(scene, entity_id, node, params, 1.0f);
}

void store_glyph_params(core::engine::Scene& scene, std::uint64_t entity_id,
                        const GlyphPlacement& placement) {
    core::engine::Entity* e = scene.find_entity(entity_id);
    if (e == nullptr) {
        return;
    }
    scene.set_entity_visible(entity_id, placement.visible);
    e->transform.translation = {placement.position.x, placement.position.y, 0.0f};
    // Clamping keeps a very thin or empty glyph from collapsing to a zero scale.
    e->transform.scale = {std::max(placement.size.x, 1.0f), std::max(placement.size.y, 1.0f), 1.0f};
    e->transform.dirty = true;
    e->set_uniforms(placement.block);
}

}  // namespace drelvane
