/*
 * Runs synchronise_renderer over a real scene registry and inspects the messages it puts on the
 * render channel. A pass compares the scenes with the RendererSyncState kept from earlier passes,
 * sends camera and light for the active scenes, gathers changes in one Batch, and sends destroys
 * and pipeline removals after it. That state and the scenes' change marks carry over between
 * passes, so many tests run one pass to get the creations out of the way, change something, and
 * look at the next. Scene and registry guards must be released before a pass, which locks both
 * itself.
 */
#include "engine/renderer_sync.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/ui_manager.h"
#include "engine/camera_orthographic.h"
#include "engine/message_hub.h"
#include "engine/scene.h"
#include "engine/scene_registry.h"
#include "support/poison_lock.h"
#include "vulkan/font_atlas_texture.h"
#include "vulkan/render_target_registry.h"
#include "vulkan/shadow_matrix.h"

namespace core::engine {
namespace {

using korvel_test::poison;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Three floats without padding give the 12-byte stride that the creation message is checked for.
struct Vertex {
    float x, y, z;
};

CameraOrthographic camera() {
    return {0.0f, 0.0f, 100.0f, 100.0f, -1.0f, 1.0f, 0.0f, false};
}

// Stand-ins compared by identity only; nothing dereferences them.
template <class T>
std::shared_ptr<T> token() {
    // The aliasing constructor makes the result share ownership of the int while pointing at it as
    // a T. When the last copy goes, the int is freed and no T destructor runs. Each call yields a
    // different address, so two tokens never compare equal while both live.
    auto owner = std::make_shared<int>(0);
    return std::shared_ptr<T>(owner, reinterpret_cast<T*>(owner.get()));
}

// A hub whose render channel the test reads.
struct RecordingHub {
    RecordingHub() {
        auto [update_tx, update_rx] = util::make_channel<SharedMessage>();
        auto [render_tx, render_rx] = util::make_channel<SharedMessage>();
        hub = MessageHub{update_tx, render_tx, std::nullopt, nullptr};
        // No test reads this end; holding it keeps the update channel's receiver alive as long as
        // the hub.
        update = std::move(update_rx);
        render = std::move(render_rx);
    }

    std::vector<EngineMessage> drain() {
        std::vector<EngineMessage> out;
        // try_recv does not block, so the loop ends at the first empty result. That is enough
        // because the pass has already returned on this thread. Messages are copied, but their
        // shared pointers still name the same buffers, which the identity checks rely on.
        while (auto m = render.try_recv().value) {
            out.push_back(**m);
        }
        return out;
    }

    MessageHub hub;
    MessageReceiver update;
    MessageReceiver render;
};

std::vector<std::string> names(const std::vector<EngineMessage>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) {
        out.emplace_back(m.name());
    }
    return out;
}

// The batch of a pass; fails the test when the pass sent none.
const std::vector<EngineMessage>& batch_of(const std::vector<EngineMessage>& pass) {
    // Static, so that the reference returned after a failure stays valid. ADD_FAILURE does not
    // stop the test, which goes on with an empty batch.
    static const std::vector<EngineMessage> none;
    for (const auto& m : pass) {
        if (const auto* b = m.get_if<msg::Batch>()) {
            // The reference points into the pass, so the caller must keep the pass alive or copy
            // the result within the same expression, as `const auto batch = batch_of(pass())`
            // does.
            return b->messages;
        }
    }
    ADD_FAILURE() << "no Batch in the pass";
    return none;
}

// Kind name and object id of each batched message, for comparison as a set.
std::vector<std::pair<std::string, std::uint64_t>> keyed(const std::vector<EngineMessage>& batch) {
    std::vector<std::pair<std::string, std::uint64_t>> out;
    for (const auto& m : batch) {
        std::uint64_t id = 0;
        // Takes object_id where the message has one, else the id inside its desc, and leaves 0 for
        // messages with neither, such as AddPipeline. No object of scene 1 can be confused with
        // that 0, since its ids start at 1 << 32.
        std::visit(
            [&](const auto& v) {
                if constexpr (requires { v.object_id; }) {
                    id = v.object_id;
                } else if constexpr (requires { v.desc.id; }) {
                    id = v.desc.id;
                }
            },
            m.value);
        out.emplace_back(std::string(m.name()), id);
    }
    return out;
}

class RendererSyncTest : public ::testing::Test {
  protected:
    // Scene 1 has entities 0 and 1, which share the mesh "quad" but use different pipelines.
    // Changes to the mesh therefore concern two objects, changes to an entity only one.
    void SetUp() override {
        Scene scene(1, camera());
        scene.add_mesh(Mesh::create<Vertex>("quad", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                                            std::vector<std::uint32_t>{0, 1, 2}));
        scene.add_pipeline(vulkan::PipelineDesc("flat"));
        scene.add_pipeline(vulkan::PipelineDesc("glow"));
        scene.entity("quad", "flat").build();
        scene.entity("quad", "glow").build();
        auto reg = registry->write();
        reg->insert(std::move(scene));
        // Being in the registry is not enough to be drawn: only scenes listed in the order are
        // active. Tests insert scene 2 with or without listing it to tell the two apart.
        reg->order = {1};
    }
    // The atlas slot and the render target registry outlive the fixture, so whatever a test left
    // there is removed before the next one runs.
    void TearDown() override {
        vulkan::store_font_atlas_texture(nullptr);
        for (std::uint64_t id : {7, 8, 9}) {
            vulkan::remove_render_target(id);
        }
    }

    // Empties the channel after every pass, so the result holds that pass's messages alone. The
    // default pointer argument stands for no pointer position.
    std::vector<EngineMessage> pass(std::optional<std::pair<float, float>> pointer = {}) {
        synchronise_renderer(state, *registry, channels.hub, pointer);
        return channels.drain();
    }

    // The registry lock is released on return; the caller then locks the scene itself. A guard
    // taken from the temporary result stays usable because the registry also holds the scene.
    SharedScene scene(std::uint64_t id = 1) { return registry->read()->find(id); }

    // Scene id 1 in the upper 32 bits and the entity id in the lower: entity 1 becomes 4294967297.
    static constexpr std::uint64_t kOid0 = (1ull << 32) | 0;
    static constexpr std::uint64_t kOid1 = (1ull << 32) | 1;

    SharedSceneRegistry registry = make_scene_registry();
    RecordingHub channels;
    RendererSyncState state;
};

// The first batch has eight messages: two pipelines, then three for each of the two objects. With
// nothing changed, the second pass sends no Batch at all, not an empty one.
TEST_F(RendererSyncTest, FirstPassCreatesEverythingAndAnIdlePassOnlyCameraAndLight) {
    const auto first = pass();
    EXPECT_THAT(names(first), ElementsAre("SceneCamera", "SceneLight", "Batch"));
    const auto& batch = batch_of(first);
    EXPECT_THAT(keyed(batch),
                UnorderedElementsAre(
                    std::pair{"AddPipeline", 0ull}, std::pair{"AddPipeline", 0ull},
                    std::pair{"CreateRenderObject", kOid0}, std::pair{"CreateRenderObject", kOid1},
                    std::pair{"UpdateUniforms", kOid0}, std::pair{"UpdateUniforms", kOid1},
                    std::pair{"SetVisibility", kOid0}, std::pair{"SetVisibility", kOid1}));
    // Pipelines first; per object its creation, then uniforms, then visibility.
    EXPECT_TRUE(batch[0].is<msg::AddPipeline>() && batch[1].is<msg::AddPipeline>());
    // The set comparison above says nothing about order, and the order between entities is left
    // open. Picking out one object's messages checks the order that matters within it.
    for (std::uint64_t oid : {kOid0, kOid1}) {
        std::vector<std::string> mine;
        for (const auto& [name, id] : keyed(batch)) {
            if (id == oid) {
                mine.push_back(name);
            }
        }
        EXPECT_THAT(mine, ElementsAre("CreateRenderObject", "UpdateUniforms", "SetVisibility"));
    }
    for (const auto& m : batch) {
        if (const auto* create = m.get_if<msg::CreateRenderObject>()) {
            const auto s = scene();
            const auto guard = s->read();
            const Mesh& mesh = guard->meshes.at("quad");
            EXPECT_EQ(create->desc.vertices, mesh.vertices);  // shared, not copied
            EXPECT_EQ(create->desc.indices, mesh.indices);
            EXPECT_EQ(create->desc.vertex_count, 3u);
            EXPECT_EQ(create->desc.vertex_stride, 12u);
            ASSERT_TRUE(create->desc.uniforms);
            // The entity has no uniform bytes of its own, so only the model matrix remains: 16
            // floats of 4 bytes.
            EXPECT_EQ(create->desc.uniforms->size(), 64u);
            EXPECT_FALSE(create->desc.texture);
        }
    }
    EXPECT_THAT(state.sent_pipelines, UnorderedElementsAre("flat", "glow"));
    EXPECT_THAT(state.created_objects, UnorderedElementsAre(kOid0, kOid1));
    {
        // The creation message covers the shadow flags, so the pass must clear them; otherwise the
        // idle pass below would have something left to send.
        const auto s = scene();
        const auto guard = s->read();
        for (const auto& [id, e] : guard->entities) {
            EXPECT_FALSE(e.casts_shadow_dirty || e.receives_shadow_dirty) << "sent with the object";
        }
    }

    EXPECT_THAT(names(pass()), ElementsAre("SceneCamera", "SceneLight"));
}

TEST_F(RendererSyncTest, UniformsFollowTheEntityTheTransformAndTheCamera) {
    pass();
    {
        auto s = scene()->write();
        s->set_entity_uniforms(0, std::array<float, 4>{1, 2, 3, 4});
    }
    EXPECT_THAT(keyed(batch_of(pass())), ElementsAre(std::pair{"UpdateUniforms", kOid0}));
    {
        auto s = scene()->write();
        s->set_entity_transform(1, {5, 6, 0}, {1, 1, 1});
    }
    EXPECT_THAT(keyed(batch_of(pass())), ElementsAre(std::pair{"UpdateUniforms", kOid1}));

    // Neither entity changed here. Their uniforms are sent again because the scene still has
    // refresh_on_camera_change at its default.
    scene()->write()->camera->resize(0, 0, 200, 100);
    EXPECT_THAT(keyed(batch_of(pass())), UnorderedElementsAre(std::pair{"UpdateUniforms", kOid0},
                                                              std::pair{"UpdateUniforms", kOid1}));
    EXPECT_THAT(names(pass()), ElementsAre("SceneCamera", "SceneLight"));

    {
        auto s = scene()->write();
        // With the refresh off, a camera change travels only in SceneCamera, which goes out on
        // every pass anyway, so no Batch is needed.
        s->refresh_on_camera_change = false;
        s->camera->resize(0, 0, 300, 100);
    }
    EXPECT_THAT(names(pass()), ElementsAre("SceneCamera", "SceneLight"));
}

// The change is marked once on the mesh but must reach both objects, so the mark may be cleared
// only after every entity drawing the mesh was handled. The last pass shows that it is cleared
// then.
TEST_F(RendererSyncTest, AChangedSharedMeshReachesEveryEntityThatDrawsIt) {
    pass();
    {
        auto s = scene()->write();
        Mesh& mesh = s->meshes.at("quad");
        // Two vertices of 12 bytes each, 24 in all.
        mesh.set_vertices(std::vector<std::uint8_t>(24, 7), 2);
        mesh.set_indices(std::vector<std::uint32_t>{0x01020304u, 1});
    }
    const auto batch = batch_of(pass());
    EXPECT_THAT(
        keyed(batch),
        UnorderedElementsAre(std::pair{"UpdateVertices", kOid0}, std::pair{"UpdateVertices", kOid1},
                             std::pair{"UpdateIndices", kOid0}, std::pair{"UpdateIndices", kOid1}));
    for (const auto& m : batch) {
        if (const auto* v = m.get_if<msg::UpdateVertices>()) {
            EXPECT_EQ(v->vertex_count, 2u);
            EXPECT_EQ(v->vertices->size(), 24u);
        } else if (const auto* i = m.get_if<msg::UpdateIndices>()) {
            EXPECT_EQ(i->index_count, 2u);
            // Indices travel as bytes, low byte first: 0x01020304 becomes 4, 3, 2, 1 and 1 becomes
            // 1, 0, 0, 0, so two indices fill eight bytes.
            EXPECT_EQ(*i->indices, (std::vector<std::uint8_t>{4, 3, 2, 1, 1, 0, 0, 0}));
        }
    }
    EXPECT_THAT(names(pass()), ElementsAre("SceneCamera", "SceneLight"));
}

// The creation already carries the new vertices. An UpdateVertices for the new object as well
// would be redundant, so only the two older objects get one.
TEST_F(RendererSyncTest, AnEntityAddedBesideAChangedMeshIsCreatedWithItOnly) {
    pass();
    {
        auto s = scene()->write();
        s->meshes.at("quad").set_vertices(std::vector<std::uint8_t>(12, 1), 1);
        s->entity("quad", "flat").build();
    }
    // Entity ids count upwards from 0, so the third entity of scene 1 has id 2.
    const std::uint64_t oid2 = (1ull << 32) | 2;
    EXPECT_THAT(
        keyed(batch_of(pass())),
        UnorderedElementsAre(std::pair{"UpdateVertices", kOid0}, std::pair{"UpdateVertices", kOid1},
                             std::pair{"CreateRenderObject", oid2},
                             std::pair{"UpdateUniforms", oid2}, std::pair{"SetVisibility", oid2}));
}

TEST_F(RendererSyncTest, InstancesVisibilityAndAMissingMesh) {
    pass();
    {
        auto s = scene()->write();
        // Three instances of eight floats, 3 * 8 * 4 = 96 bytes in the message.
        s->set_entity_instances(0, std::vector<std::array<float, 8>>(3));
        s->set_entity_visible(1, false);
        s->set_entity_visible(0, true);  // unchanged: no message
        // No mesh has this name. The entity still exists, so its visibility change is sent as
        // usual and its object stays.
        s->find_entity(1)->mesh = "gone";
    }
    const auto batch = batch_of(pass());
    EXPECT_THAT(keyed(batch), UnorderedElementsAre(std::pair{"UpdateInstances", kOid0},
                                                   std::pair{"SetVisibility", kOid1}));
    for (const auto& m : batch) {
        if (const auto* inst = m.get_if<msg::UpdateInstances>()) {
            EXPECT_EQ(inst->instance_count, 3u);
            EXPECT_EQ(inst->instances->size(), 96u);
        }
    }
    // An entity without its mesh keeps its object id seen, so it is not destroyed.
    EXPECT_THAT(state.created_objects, UnorderedElementsAre(kOid0, kOid1));
}

TEST_F(RendererSyncTest, DestroyAndRemoveFollowTheBatch) {
    {
        auto reg = registry->write();
        Scene other(2, camera());
        // Scene 2 is not in the order and is never drawn, yet a pipeline counts as used while any
        // registered scene lists it.
        other.add_pipeline(vulkan::PipelineDesc("glow"));  // inactive, but keeps "glow" alive
        reg->insert(std::move(other));
    }
    pass();
    {
        // One removal and one uniform change in the same pass, so that both a Batch and a destroy
        // appear and their order can be checked.
        auto s = scene()->write();
        s->remove_entity(1);
        s->set_entity_uniforms(0, std::array<float, 4>{});
    }
    EXPECT_THAT(names(pass()),
                ElementsAre("SceneCamera", "SceneLight", "Batch", "DestroyRenderObject"));

    // With the only active scene gone, no camera or light is sent. Object 0 is destroyed and
    // "flat" has no user left, while scene 2 still holds "glow".
    registry->write()->remove(1);
    const auto last = pass();
    ASSERT_THAT(names(last), ElementsAre("DestroyRenderObject", "RemovePipeline"));
    EXPECT_EQ(last[0].get_if<msg::DestroyRenderObject>()->object_id, kOid0);
    EXPECT_EQ(last[1].get_if<msg::RemovePipeline>()->name, "flat");
    EXPECT_THAT(state.sent_pipelines, ElementsAre("glow"));
    EXPECT_THAT(state.created_objects, IsEmpty());
}

// A scene that cannot be read might still own objects, so the set of live objects is incomplete
// and nothing may be destroyed, not even the object of entity 1, whose removal from scene 1 is
// plain to see.
TEST_F(RendererSyncTest, APoisonedSceneHoldsBackEveryDestroy) {
    {
        auto reg = registry->write();
        Scene other(2, camera());
        reg->insert(std::move(other));
        reg->order = {1, 2};
    }
    pass();
    scene()->write()->remove_entity(1);
    poison(*scene(2));
    EXPECT_THAT(names(pass()), ElementsAre("SceneCamera", "SceneLight"));
    // The removed entity's object stays on record, so a later pass can still destroy it.
    EXPECT_THAT(state.created_objects, UnorderedElementsAre(kOid0, kOid1));
    // The same caution applies to pipelines: even a name that no readable scene lists does not
    // count as unused while one scene is unreadable.
    EXPECT_FALSE(is_pipeline_unused(*registry->read(), "never-listed"));

    // Without the registry there are no scenes to walk, so the pass sends nothing, not even a
    // camera.
    poison(*registry);
    EXPECT_THAT(pass(), IsEmpty());
}

TEST_F(RendererSyncTest, LightCameraAndShadowMessages) {
    const auto unlit = pass();
    const auto* cam = unlit[0].get_if<msg::SceneCamera>();
    ASSERT_TRUE(cam);
    // Without a light, the message carries a downward direction with an intensity of 0 in the
    // fourth component.
    EXPECT_EQ(cam->light_dir_intensity, glm::vec4(0, -1, 0, 0));
    EXPECT_EQ(cam->scene_id, 1u);
    EXPECT_EQ(cam->projection, scene()->read()->camera->projection_matrix());
    EXPECT_EQ(unlit[1].get_if<msg::SceneLight>()->has_light, 0);

    vulkan::ShadowLight light;
    light.map_size = 1024;
    light.extent = 10.0f;
    light.near_plane = 0.1f;
    light.far_plane = 50.0f;
    // Length 2 on purpose: the camera message normalises the direction to (0, -1, 0), whereas the
    // light and shadow messages keep (0, -2, 0).
    light.direction = glm::vec3(0.0f, -2.0f, 0.0f);
    {
        auto s = scene()->write();
        s->light = light;
        s->shadow_params = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}};
    }
    const auto lit = pass();
    ASSERT_THAT(names(lit), ElementsAre("SceneCamera", "SceneLight", "SceneShadow"));
    EXPECT_EQ(lit[0].get_if<msg::SceneCamera>()->light_dir_intensity, glm::vec4(0, -1, 0, 1));
    const auto* sl = lit[1].get_if<msg::SceneLight>();
    EXPECT_EQ(sl->has_light, 1);
    EXPECT_EQ(sl->light.direction, light.direction);

    // A near-vertical light takes +z as its up vector.
    const glm::mat4 vp = vulkan::compute_shadow_light_matrix(light, glm::vec3(0), {0, 0, 1});
    // The 128-byte block is 32 floats: the light matrix in 0 to 15, the direction and a fourth
    // value in 16 to 19, and the scene's twelve shadow parameters in 20 to 31.
    std::array<float, 32> floats{};
    std::memcpy(floats.data(), lit[2].get_if<msg::SceneShadow>()->shadow_uniforms.data(), 128);
    for (int i = 0; i < 16; ++i) {
        // glm indexes by column first, so the block holds the matrix column by column: float 7 is
        // vp[1][3].
        EXPECT_EQ(floats[i], vp[i / 4][i % 4]) << i;
    }
    EXPECT_THAT(std::vector<float>(floats.begin() + 16, floats.end()),
                ElementsAre(0, -2, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12));

    // A light without a usable direction gives no intensity and no NaN.
    scene()->write()->light->direction = glm::vec3(0.0f);
    // Normalising a zero vector would divide by zero. The light is still set, but its intensity
    // drops to 0 along with the direction.
    EXPECT_EQ(pass()[0].get_if<msg::SceneCamera>()->light_dir_intensity, glm::vec4(0, 0, 0, 0));
}

TEST_F(RendererSyncTest, TexturesAreResolvedOnceAtCreation) {
    const auto noise = token<vulkan::Texture>();
    const auto atlas = token<vulkan::Texture>();
    {
        auto s = scene()->write();
        s->textures["noise"] = noise;
        s->find_entity(0)->texture = "noise";
        // This name is not in the scene's textures; it is looked up in the process-wide atlas
        // slot.
        s->find_entity(1)->texture = "font_atlas";
        s->entity("quad", "flat").with_texture("font_atlas").build();
    }
    // Entity 2 is created before the atlas exists, entity 1 after.
    std::map<std::uint64_t, std::shared_ptr<vulkan::Texture>> got;
    // Keyed by object id, so a second creation of an object would replace its entry. Entity 2
    // would then show the atlas instead of null.
    auto collect = [&](const std::vector<EngineMessage>& p) {
        for (const auto& m : batch_of(p)) {
            if (const auto* c = m.get_if<msg::CreateRenderObject>()) {
                got[c->desc.id] = c->desc.texture;
            }
        }
    };
    // With an unknown mesh, entity 1 cannot be created in the first pass. Giving the mesh back
    // later delays its creation until the atlas is stored.
    scene()->write()->find_entity(1)->mesh = "later";
    collect(pass());
    vulkan::store_font_atlas_texture(atlas);
    {
        auto s = scene()->write();
        s->find_entity(1)->mesh = "quad";
    }
    collect(pass());
    EXPECT_EQ(got.at(kOid0), noise);
    EXPECT_EQ(got.at(kOid1), atlas);
    // Entity 2 found the slot empty when it was created, and storing the atlas afterwards does not
    // create it again.
    EXPECT_EQ(got.at((1ull << 32) | 2), nullptr);
    EXPECT_EQ(got.size(), 3u);
}

// Once a mesh has GPU buffers, its entities are created by a different message that hands over
// those buffers, and the first batch holds no UpdateUniforms for them.
TEST_F(RendererSyncTest, GpuMeshesAreCreatedFromTheirBuffers) {
    const auto vb = token<vulkan::Buffer>();
    const auto ib = token<vulkan::Buffer>();
    {
        auto s = scene()->write();
        Mesh& mesh = s->meshes.at("quad");
        mesh.gpu_vertex_buffer = vb;
        mesh.gpu_index_buffer = ib;
        // Differs from the quad's own three indices, which shows that the count sent is the one
        // set here.
        mesh.gpu_index_count = 36;
    }
    const auto batch = batch_of(pass());
    EXPECT_THAT(
        keyed(batch),
        UnorderedElementsAre(std::pair{"AddPipeline", 0ull}, std::pair{"AddPipeline", 0ull},
                             std::pair{"CreateGpuRenderObject", kOid0},
                             std::pair{"CreateGpuRenderObject", kOid1},
                             std::pair{"SetVisibility", kOid0}, std::pair{"SetVisibility", kOid1}));
    for (const auto& m : batch) {
        if (const auto* g = m.get_if<msg::CreateGpuRenderObject>()) {
            EXPECT_EQ(g->vertex_buffer, vb);
            EXPECT_EQ(g->index_buffer, ib);
            EXPECT_EQ(g->index_count, 36u);
        }
    }
    // The CPU-side vertices no longer matter for such a mesh, so changing them sends nothing.
    scene()->write()->meshes.at("quad").set_vertices({}, 0);
    EXPECT_THAT(names(pass()), ElementsAre("SceneCamera", "SceneLight"));
}

TEST_F(RendererSyncTest, PlacementsAreSentWhenTheyChange) {
    std::uint64_t node = 0;
    {
        auto s = scene()->write();
        base::UiManager& ui = base::ui_manager(*s);
        node = ui.spawn_node(std::nullopt);
        auto& n = ui.nodes.at(node);
        n.visual_rect = {10, 20, 30, 40};
        // The clip equals the visual rectangle, so nothing is cut off and the placement comes back
        // as {10, 20, 30, 40}.
        n.clip_rect = n.visual_rect;
    }
    {
        auto reg = registry->write();
        reg->insert(Scene(2, camera()));  // has no UI
    }
    vulkan::RenderTargetSpec anchored;
    anchored.id = 7;
    anchored.anchor = vulkan::UiAnchor{.scene_id = 1, .node_id = node};
    // A copy of the anchored spec, so its anchor is already set and only the scene id needs
    // changing. Scene 2 has no UI in which to find the node.
    vulkan::RenderTargetSpec no_ui = anchored;
    no_ui.id = 8;
    no_ui.anchor->scene_id = 2;
    vulkan::RenderTargetSpec unanchored;
    unanchored.id = 9;
    for (const auto& spec : {anchored, no_ui, unanchored}) {
        vulkan::set_render_target(spec);
    }

    // Returns one entry per RenderTargets message. An empty outer list means that no message was
    // sent; an empty inner list means that one was sent without placements.
    auto targets = [](const std::vector<EngineMessage>& p) {
        std::vector<std::vector<vulkan::RenderTargetPlacement>> out;
        for (const auto& m : p) {
            if (const auto* b = m.get_if<msg::Batch>()) {
                for (const auto& inner : b->messages) {
                    if (const auto* t = inner.get_if<msg::RenderTargets>()) {
                        out.push_back(t->placements);
                    }
                }
            }
        }
        return out;
    };
    const auto first = targets(pass());
    ASSERT_EQ(first.size(), 1u);
    // Only target 7 has a placement: the node of target 8 cannot be found and target 9 has no
    // anchor.
    ASSERT_EQ(first[0].size(), 1u);
    EXPECT_EQ(first[0][0].id, 7u);
    EXPECT_EQ(first[0][0].rect, (std::array<float, 4>{10, 20, 30, 40}));
    EXPECT_TRUE(targets(pass()).empty());

    // Losing the last placement is a change too, and must be announced once with an empty list so
    // that the renderer does not keep the old rectangle. The pass after that is silent again.
    scene()->write()->ui.reset();
    const auto emptied = targets(pass());
    ASSERT_EQ(emptied.size(), 1u);
    EXPECT_TRUE(emptied[0].empty());
    EXPECT_TRUE(targets(pass()).empty());
}

TEST_F(RendererSyncTest, TheUiPointerFollowsTheEngine) {
    // Called for its effect: it gives the scene a UI manager, which find_ui_manager below then
    // looks up.
    base::ui_manager(*scene()->write());
    pass(std::pair{3.0f, 4.0f});
    EXPECT_EQ(base::find_ui_manager(*scene()->read())->pointer, glm::vec2(3, 4));
    // A pass without a pointer clears the stored position rather than leaving the last one in
    // place.
    pass();
    EXPECT_FALSE(base::find_ui_manager(*scene()->read())->pointer);
}

TEST(PackEntityUniforms, ModelMatrixThenTheEntityBytes) {
    Entity e;
    e.transform.translation = {1, 2, 3};
    e.transform.scale = {2, 2, 2};
    e.uniforms = {9, 8, 7};
    const auto block = pack_entity_uniforms(e);
    // 64 matrix bytes plus three entity bytes, with no padding to a rounder size.
    ASSERT_EQ(block.size(), 67u);
    std::array<float, 16> m{};
    std::memcpy(m.data(), block.data(), 64);
    // Stored column by column: the scale of 2 sits on the diagonal and the translation (1, 2, 3)
    // in elements 12 to 14.
    EXPECT_EQ(m[0], 2.0f);
    EXPECT_EQ(m[12], 1.0f);
    EXPECT_EQ(m[13], 2.0f);
    EXPECT_EQ(m[14], 3.0f);
    EXPECT_EQ(m[15], 1.0f);
    EXPECT_THAT(std::vector<std::uint8_t>(block.begin() + 64, block.end()), ElementsAre(9, 8, 7));
}

TEST(ObjectId, SceneInTheHighHalf) {
    EXPECT_EQ(object_id(3, 5), (3ull << 32) | 5);
    // An entity id beyond 32 bits does not carry into the scene half: 2^32 + 4 in scene 1 gives
    // the id of entity 4. Plain addition would have given scene 2.
    EXPECT_EQ(object_id(1, (1ull << 32) + 4), (1ull << 32) | 4);
    EXPECT_TRUE(is_object_unseen(1, {2, 3}));
    EXPECT_FALSE(is_object_unseen(2, {2, 3}));
}

}  // namespace
}  // namespace core::engine
