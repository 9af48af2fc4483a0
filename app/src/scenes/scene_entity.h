#pragma once

#include <glm/vec2.hpp>

#include <cstdint>

#include "base/svg/svg_path_block.h"
#include "scenes/object_params.h"

namespace core::base {
struct UiNode;
}  // namespace core::base

namespace core::engine {
class Scene;
}  // namespace core::engine

namespace drelvane {

// The writers the scene widgets call every step. Each finds the entity by id and does nothing
// when the scene no longer has it.

// Stretches the entity's quad over the node's visual rectangle and replaces its parameters.
void store_object_params(core::engine::Scene& scene, std::uint64_t entity_id,
                         const core::base::UiNode& node, const ObjectParams& params);
// The same one unit in front (z = 1), for a scene drawn over the others of its node.
void store_object_params_raised(core::engine::Scene& scene, std::uint64_t entity_id,
                                const core::base::UiNode& node, const ObjectParams& params);

// Where one glyph quad of a vector shape goes, and what its path shader reads.
struct GlyphPlacement {
    bool visible = true;
    glm::vec2 position{0.0f};  // top-left corner, window pixels
    glm::vec2 size{1.0f};      // at least 1 pixel each way
    core::base::SvgPathBlock block{};
};

void store_glyph_params(core::engine::Scene& scene, std::uint64_t entity_id,
                        const GlyphPlacement& placement);

}  // namespace drelvane
