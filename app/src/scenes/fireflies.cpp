/*
 * Draws a swarm of fireflies over a UI node with two entities: a background quad and one instanced
 * quad that is repeated for each sprite. build_fireflies adds the shared meshes and pipelines and
 * creates the entities. On each update the widget places the background, steps the swarm by the
 * time since the last update and uploads the new instances. Both entities get the same animation
 * time, while the swarm's step is measured on FirefliesClock.
 */
#include "scenes/fireflies.h"

#include <string>
#include <utility>

#include "base/ui_node.h"
#include "embedded/app_assets.h"
#include "engine/animation_clock.h"
#include "engine/engine_settings.h"
#include "engine/scene.h"
#include "engine/unit_quad.h"
#include "scenes/object_params.h"
#include "scenes/scene_quad.h"
#include "vulkan/records/vertex_layouts.h"

namespace drelvane {

namespace {

namespace assets = embedded::app_assets;

constexpr const char* kBackgroundMesh = "fireflies_bg_mesh";
constexpr const char* kBackgroundPipeline = "fireflies_bg_pipeline";
constexpr const char* kParticleMesh = "fireflies_mesh";
constexpr const char* kParticlePipeline = "fireflies_pipeline";

std::vector<std::uint8_t> copy_of(const core::util::EmbeddedBlob& blob) {
    return {blob.data, blob.data + blob.size};
}

core::vulkan::PipelineDesc particle_pipeline() {
    using core::vulkan::VertexPosTex;
    // Binding 0 advances per vertex and binding 1 per instance, so the four corners are reused for
    // every FireflyInstance.
    std::vector<VkVertexInputBindingDescription> bindings = {
        {0, sizeof(core::engine::UnitQuadVertex), VK_VERTEX_INPUT_RATE_VERTEX},
        {1, sizeof(FireflyInstance), VK_VERTEX_INPUT_RATE_INSTANCE},
    };
    std::vector<VkVertexInputAttributeDescription> attributes =
        VertexPosTex::attribute_descriptions(0, 0, 1);
    // Two four-float vectors per instance, at locations 2 and 3 and byte offsets 0 and 16. The
    // first 32 bytes of FireflyInstance must keep this layout and match the vertex shader's
    // inputs.
    attributes.push_back({2, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 0});
    attributes.push_back({3, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 16});
    auto desc = core::vulkan::PipelineDesc::create(kParticlePipeline)
                    .with_shaders(copy_of(assets::fireflies_vert), copy_of(assets::fireflies_frag))
                    .with_vertex_input(std::move(bindings), std::move(attributes))
                    .with_set_layout(0, {})
                    .with_set_layout(
                        1, {{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
                             VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}});
    // Culls front faces as scene_quad_pipeline does, because the scene cameras put y down.
    desc.cull_mode = VK_CULL_MODE_FRONT_BIT;
    // Blending lets the sprites' transparent parts show what lies behind them; the background
    // pipeline has none.
    desc.alpha_blend = true;
    return desc;
}

std::uint64_t add_entity(core::engine::Scene& scene, const char* mesh, const char* pipeline) {
    auto builder = scene.entity(mesh, pipeline);
    builder.without_shadows();
    return builder.build();
}

// The pointer over the node's layout rectangle, clamped to it while both it and the viewport
// have an area.
glm::vec2 node_pointer(glm::vec2 position, const std::array<float, 4>& v,
                       const core::base::Rect& node) {
    if (v[2] > 0.0f && v[3] > 0.0f && node.width > 0.0f && node.height > 0.0f) {
        // The position is a fraction of the viewport, turned into pixels and then into a fraction
        // of the node. With a viewport 800 wide at 0 and a node 400 wide at 200, position 0.5
        // gives (400 - 200) / 400 = 0.5, and 0.1 gives -0.3, which is clamped to 0.
        const glm::vec2 p((v[0] + position.x * v[2] - node.x) / node.width,
                          (v[1] + position.y * v[3] - node.y) / node.height);
        return glm::clamp(p, glm::vec2(0.0f), glm::vec2(1.0f));
    }
    // Without an area on either side the division has no meaning, so the viewport fraction is
    // passed on unclamped.
    return position;
}

// The short uniform block of the sprites after their model matrix.
struct ParticleBlock {
    glm::vec4 dim{0.0f};
};

}  // namespace

FirefliesWidget build_fireflies(core::engine::Scene& scene) {
    for (const char* mesh : {kBackgroundMesh, kParticleMesh}) {
        // Meshes and pipelines are found by name, so a second swarm in the same scene reuses them.
        // The entities further down are created anew on every call.
        if (!scene.meshes.contains(mesh)) {
            scene.add_mesh(core::engine::unit_quad_mesh(mesh));
        }
    }
    if (!scene.pipelines.contains(kBackgroundPipeline)) {
        scene.add_pipeline(scene_quad_pipeline(kBackgroundPipeline, assets::fireflies_bg_frag,
                                               SceneTexture::None));
    }
    if (!scene.pipelines.contains(kParticlePipeline)) {
        scene.add_pipeline(particle_pipeline());
    }
    const std::uint64_t background = add_entity(scene, kBackgroundMesh, kBackgroundPipeline);
    const std::uint64_t particles = add_entity(scene, kParticleMesh, kParticlePipeline);
    // The particle entity comes first. Both ids have the same type, so swapping them would compile
    // and send each update to the wrong entity.
    return FirefliesWidget(particles, background, FirefliesClock::now());
}

void store_fireflies_background(core::engine::Scene& scene, std::uint64_t entity_id,
                                const core::base::UiNode& node, const core::base::Rect& layout_rect,
                                float animation_time, const InteractionUniforms& u) {
    core::engine::Entity* e = scene.find_entity(entity_id);
    if (e == nullptr) {
        return;
    }
    // Set on every update, so the background follows the node when it is hidden or shrinks to
    // nothing.
    scene.set_entity_visible(entity_id, node.visible && node.has_area);
    const core::base::Rect& r = node.visual_rect;
    // The quad is placed by the visual rectangle, while the uniforms below carry the layout
    // rectangle's size.
    e->transform.translation = {r.x, r.y, 0.0f};
    e->transform.scale = {r.width, r.height, 1.0f};
    // The transform's fields are written directly, so the change has to be flagged by hand.
    e->transform.dirty = true;
    e->set_uniforms(ObjectParams{
        {layout_rect.width, layout_rect.height, 0.0f, animation_time}, u, glm::vec4(0.0f)});
}

void store_fireflies_particles(core::engine::Scene& scene, std::uint64_t entity_id,
                               const std::vector<FireflyInstance>& instances,
                               const core::base::Rect& visual_rect, float animation_time) {
    core::engine::Entity* e = scene.find_entity(entity_id);
    if (e == nullptr) {
        return;
    }
    // Unlike the background, the entity stays at the origin at unit scale: the instances and the
    // block's dim place the sprites.
    e->transform.translation = {0.0f, 0.0f, 0.0f};
    e->transform.scale = {1.0f, 1.0f, 1.0f};
    e->transform.dirty = true;
    e->set_uniforms(ParticleBlock{{visual_rect.x, visual_rect.y, 0.0f, animation_time}});
    // Replaces the whole instance list, since every sprite may have moved in the step.
    e->set_instances(instances);
}

void FirefliesWidget::update(core::engine::Scene& scene, const core::base::UiNode& node) {
    // Passes the current time to update_at, which takes it as a parameter so that a caller can
    // choose the moment.
    update_at(scene, node, FirefliesClock::now());
}

void FirefliesWidget::update_at(core::engine::Scene& scene, const core::base::UiNode& node,
                                FirefliesClock::time_point now) {
    const InteractionUniforms u = compute_interaction_uniforms(scene, node);
    // Read once, so the background, the swarm's step and the sprites share one time within a
    // frame.
    const float t = core::engine::animation_time();
    store_fireflies_background(scene, background_entity, node, node.layout_rect, t, u);

    const double elapsed = std::chrono::duration<double>(now - last_update).count();
    // Moved on only after elapsed is taken. The first update measures from the time
    // build_fireflies passed in.
    last_update = now;
    // Combines the global time scale with the real seconds elapsed, so the step does not depend on
    // the frame rate alone.
    const float k = firefly_step_factor(core::engine::time_scale(), elapsed);

    const core::base::Rect& visual = node.visual_rect;
    const glm::vec2 size(visual.width, visual.height);
    // Runs before the step so that step_swarm works on a swarm already fitted to the node's
    // current size.
    fit_swarm(swarm, size, {node.layout_rect.width, node.layout_rect.height},
              thread_firefly_random());

    // The pointer is a fraction of the layout rectangle, multiplied by the visual size: 0.5 on a
    // visual width of 300 gives 150, measured from the visual rectangle's left edge. unlock_age
    // comes from the same uniforms the background received.
    const FireflyFrame frame{
        .k = k,
        .pointer =
            node_pointer(scene.interaction.position, scene.viewport_rect, node.layout_rect) * size,
        .press = scene.interaction.press,
        .unlock_age = u.event.z,
        .time = t,
    };
    // Advances the particles and returns what to draw. The visual origin goes in separately
    // because the frame's pointer is relative to it.
    const std::vector<FireflyInstance> instances =
        step_swarm(swarm.particles, frame, {visual.x, visual.y}, size);
    store_fireflies_particles(scene, particle_entity, instances, visual, t);
}

}  // namespace drelvane
