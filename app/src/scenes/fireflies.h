#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/rect.h"
#include "base/widget.h"
#include "scenes/firefly_simulation.h"
#include "scenes/interaction_uniforms.h"

namespace core::engine {
class Scene;
}  // namespace core::engine

namespace drelvane {

using FirefliesClock = std::chrono::steady_clock;

// Fireflies: a dark leafy background quad and one instanced quad of simulated glowing sprites
// that drift about their homes, circle a held pointer and burst outwards after an unlock.
class FirefliesWidget final : public core::base::Widget {
  public:
    FirefliesWidget(std::uint64_t particles, std::uint64_t background,
                    FirefliesClock::time_point now)
        : last_update(now), particle_entity(particles), background_entity(background) {}

    std::uint64_t entity_id() const override { return particle_entity; }
    void update(core::engine::Scene& scene, const core::base::UiNode& node) override;
    std::unique_ptr<core::base::Widget> box_clone() const override {
        return std::make_unique<FirefliesWidget>(*this);
    }
    bool is_animating() const override { return true; }
    bool is_interactive() const override { return true; }

    // One update as if the monotonic clock read `now`.
    void update_at(core::engine::Scene& scene, const core::base::UiNode& node,
                   FirefliesClock::time_point now);

    FireflySwarm swarm;  // the particles and the node size they were placed for
    FirefliesClock::time_point last_update;
    std::uint64_t particle_entity = 0;
    std::uint64_t background_entity = 0;
};

// Adds both meshes and pipelines when absent, then the background and the particle entity.
FirefliesWidget build_fireflies(core::engine::Scene& scene);

void store_fireflies_background(core::engine::Scene& scene, std::uint64_t entity_id,
                                const core::base::UiNode& node, const core::base::Rect& layout_rect,
                                float animation_time, const InteractionUniforms& u);

void store_fireflies_particles(core::engine::Scene& scene, std::uint64_t entity_id,
                               const std::vector<FireflyInstance>& instances,
                               const core::base::Rect& visual_rect, float animation_time);

}  // namespace drelvane
