/*
 * Checks the data side of Scene: meshes and pipelines stored by name, entities stored by counted
 * ids, and the dirty flags that record what has changed. The usual pattern is to build an entity,
 * clear its flags with mark_sent, call one setter and see which flags came up. Mesh flags are
 * separate from entity flags and stay up until clear_mesh_dirty. The clone test changes a copy in
 * many places and then looks at the original.
 */
#include "engine/scene.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/ui_manager.h"

namespace core::engine {
namespace {

CameraOrthographic camera() {
    return {0.0f, 0.0f, 100.0f, 100.0f, -1.0f, 1.0f, 0.0f, true};
}

// The three blocks are named after their size in bytes (28 floats of 4 bytes are 112), and the
// tests compare that number with the size of the stored uniform or instance data.
struct Block112 {
    std::array<float, 28> values;
};
struct Block1168 {
    std::array<std::uint8_t, 1168> bytes;
};
struct Instance32 {
    std::array<float, 8> values;
};
// The three vertex kinds: position, position and texture coordinate, position and colour.
struct Vertex12 {
    float x, y, z;
};
struct Vertex20 {
    float x, y, z, u, v;
};
struct Vertex32 {
    // The pad float brings the seven used values up to 32 bytes.
    float x, y, z, pad, r, g, b, a;
};

// Clears every flag a freshly built entity starts with, as a sent entity would be.
void mark_sent(Entity& e) {
    e.uniforms_dirty = false;
    e.instances_dirty = false;
    e.visibility_dirty = false;
    e.transform.dirty = false;
}

// Uses the 20-byte vertex kind, so a mesh of another stride under the same name can be told apart
// from it.
Mesh triangle(const std::string& name) {
    return Mesh::create(name, std::vector<Vertex20>(3), std::vector<std::uint32_t>{0, 1, 2});
}

TEST(MeshTest, CreateCopiesVerticesAndRecordsTheirKind) {
    const Mesh a = Mesh::create("a", std::vector<Vertex12>(4));
    const Mesh b = triangle("b");
    const Mesh c = Mesh::create("c", std::vector<Vertex32>(2));
    EXPECT_EQ(a.vertex_stride, 12u);
    EXPECT_EQ(a.vertex_count, 4u);
    // The buffer is counted in bytes: 4 vertices of 12 bytes are 48.
    EXPECT_EQ(a.vertices->size(), 48u);
    EXPECT_FALSE(a.indices);
    EXPECT_EQ(b.vertex_stride, 20u);
    ASSERT_TRUE(b.indices);
    EXPECT_EQ(*b.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(c.vertex_stride, 32u);
    for (const Mesh* m : {&a, &b, &c}) {
        // A new mesh has both flags up, even one without indices such as a and c.
        EXPECT_TRUE(m->vertices_dirty);
        EXPECT_TRUE(m->indices_dirty);
        EXPECT_FALSE(m->is_gpu_mesh());
    }

    const Mesh e = Mesh::empty("e", 20);
    EXPECT_EQ(e.vertex_count, 0u);
    EXPECT_EQ(e.vertex_stride, 20u);
    // An empty mesh has a vertex buffer of length zero, whereas its index list is absent
    // altogether.
    ASSERT_TRUE(e.vertices);
    EXPECT_TRUE(e.vertices->empty());
    EXPECT_FALSE(e.indices);
    EXPECT_TRUE(e.vertices_dirty && e.indices_dirty);
}

TEST(SceneTest, NewSceneStartsEmptyWithItsCamera) {
    Scene scene(5, camera());
    EXPECT_EQ(scene.id, 5u);
    ASSERT_TRUE(scene.camera);
    EXPECT_TRUE(scene.meshes.empty() && scene.textures.empty() && scene.pipelines.empty() &&
                scene.entities.empty());
    // Entity ids start at 0, so 0 is a valid id and cannot stand for "no entity".
    EXPECT_EQ(scene.next_entity_id, 0u);
    EXPECT_FALSE(scene.light);
    EXPECT_FALSE(scene.ui);
    EXPECT_FALSE(scene.fixed_viewport);
    EXPECT_TRUE(scene.interaction_enabled);
    EXPECT_TRUE(scene.refresh_on_camera_change);
    EXPECT_EQ(scene.interaction, InteractionState{});
    EXPECT_EQ(scene.viewport_rect, (std::array<float, 4>{}));
    EXPECT_EQ(scene.debug_text(), "Scene { entity_count: 0, mesh_count: 0 }");
}

TEST(SceneTest, MeshesAndPipelinesAreKeyedByTheirOwnName) {
    Scene scene(1, camera());
    scene.add_mesh(triangle("tri"));
    auto replacement = Mesh::empty("tri", 12);
    scene.add_mesh(std::move(replacement));
    ASSERT_EQ(scene.meshes.size(), 1u);
    // The stride tells which mesh is stored: 12 belongs to the replacement, 20 to the first one.
    EXPECT_EQ(scene.meshes.at("tri").vertex_stride, 12u);
    // Removing a name that is not there does nothing, and the same holds for pipelines below.
    scene.remove_mesh("missing");
    scene.remove_mesh("tri");
    EXPECT_TRUE(scene.meshes.empty());

    scene.add_pipeline(vulkan::PipelineDesc("flat"));
    auto second = vulkan::PipelineDesc("flat");
    second.depth_test = true;
    scene.add_pipeline(second);
    ASSERT_EQ(scene.pipelines.size(), 1u);
    EXPECT_TRUE(scene.pipelines.at("flat").depth_test);
    scene.remove_pipeline("missing");
    scene.remove_pipeline("flat");
    EXPECT_TRUE(scene.pipelines.empty());
}

TEST(SceneTest, RemovingEntities) {
    Scene scene(1, camera());
    const auto a = scene.entity("m", "p").build();
    scene.entity("m", "p").build();
    EXPECT_TRUE(scene.remove_entity(a));
    // The result tells whether something was removed, so a second removal of the same id gives
    // false.
    EXPECT_FALSE(scene.remove_entity(a));
    EXPECT_EQ(scene.debug_text(), "Scene { entity_count: 1, mesh_count: 0 }");
    scene.clear_entities();
    EXPECT_TRUE(scene.entities.empty());
    // Ids keep counting after a clear.
    EXPECT_EQ(scene.entity("m", "p").build(), 2u);
}

// Setters report an unknown id with false and must not create an entry for it, which the final
// check on the map confirms.
TEST(SceneTest, SettersOnAnUnknownEntityChangeNothing) {
    Scene scene(1, camera());
    const std::vector<Instance32> instances(2);
    EXPECT_FALSE(scene.set_entity_uniforms(9, Block112{}));
    EXPECT_FALSE(scene.set_entity_transform(9, glm::vec3(1.0f), glm::vec3(2.0f)));
    EXPECT_FALSE(scene.set_entity_instances(9, instances));
    EXPECT_FALSE(scene.set_entity_instances_and_uniforms(9, instances, Instance32{}));
    EXPECT_FALSE(scene.set_entity_visible(9, false));
    EXPECT_FALSE(scene.set_entity_transform_and_uniforms(9, {}, {}, {}, {}, Block1168{}));
    EXPECT_TRUE(scene.entities.empty());
}

TEST(SceneTest, SettersMarkExactlyWhatTheyChange) {
    Scene scene(1, camera());
    const auto id = scene.entity("m", "p").build();
    // This reference is used across all the setter calls, so they have to change the entity in
    // place.
    Entity& e = *scene.find_entity(id);
    // A rotation set by hand shows later that set_entity_transform, which takes only translation
    // and scale, leaves it alone.
    e.transform.rotation = glm::quat(0.0f, 1.0f, 0.0f, 0.0f);

    // Flags are cleared before each setter, so one that is up afterwards was raised by that setter
    // and not by an earlier step.
    mark_sent(e);
    EXPECT_TRUE(scene.set_entity_uniforms(id, Block112{}));
    EXPECT_EQ(e.uniforms.size(), 112u);
    EXPECT_TRUE(e.uniforms_dirty);
    EXPECT_FALSE(e.transform.dirty || e.instances_dirty || e.visibility_dirty);

    mark_sent(e);
    EXPECT_TRUE(scene.set_entity_transform(id, glm::vec3(1.0f, 2.0f, 3.0f), glm::vec3(4.0f)));
    EXPECT_EQ(e.transform.translation, glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(e.transform.scale, glm::vec3(4.0f));
    EXPECT_EQ(e.transform.rotation, glm::quat(0.0f, 1.0f, 0.0f, 0.0f));
    EXPECT_TRUE(e.transform.dirty);
    EXPECT_FALSE(e.uniforms_dirty);

    mark_sent(e);
    EXPECT_TRUE(scene.set_entity_instances(id, std::vector<Instance32>(3)));
    ASSERT_TRUE(e.instances);
    // 3 instances of 32 bytes are 96 bytes; the count is kept beside them.
    EXPECT_EQ(e.instances->size(), 96u);
    EXPECT_EQ(e.instance_count, 3u);
    EXPECT_TRUE(e.instances_dirty);
    EXPECT_FALSE(e.uniforms_dirty);

    // Unlike the builder, an empty list here draws nothing.
    mark_sent(e);
    EXPECT_TRUE(scene.set_entity_instances(id, std::vector<Instance32>{}));
    // The list is present but empty, which is a different state from having no instance list.
    ASSERT_TRUE(e.instances);
    EXPECT_TRUE(e.instances->empty());
    EXPECT_EQ(e.instance_count, 0u);

    mark_sent(e);
    EXPECT_TRUE(
        scene.set_entity_instances_and_uniforms(id, std::vector<Instance32>(1), Instance32{}));
    EXPECT_EQ(e.instance_count, 1u);
    EXPECT_EQ(e.uniforms.size(), 32u);
    EXPECT_TRUE(e.instances_dirty && e.uniforms_dirty);
}

TEST(SceneTest, VisibilityIsFlaggedOnlyOnChange) {
    Scene scene(1, camera());
    const auto id = scene.entity("m", "p").build();
    Entity& e = *scene.find_entity(id);
    mark_sent(e);
    // True means that the entity was found, not that anything changed: it was already visible, so
    // no flag goes up.
    EXPECT_TRUE(scene.set_entity_visible(id, true));
    EXPECT_FALSE(e.visibility_dirty);
    EXPECT_TRUE(scene.set_entity_visible(id, false));
    EXPECT_FALSE(e.visible);
    EXPECT_TRUE(e.visibility_dirty);
}

// Translation is origin + offset * size, and scale is size * factor with a lower limit of 1; z is
// fixed at 0 and 1. In the first case x is 10 + 0.5 * 100 = 60 and y is 20 + 0.25 * 40 = 30. In
// the second the scale is 100 * 0.5 = 50 and 40 * 2 = 80.
TEST(SceneTest, TransformAndUniformsFromARectangle) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        glm::vec2 origin, offset, size, factor;
        glm::vec3 translation, scale;
    };
    const Case cases[] = {
        {{10, 20}, {0.5f, 0.25f}, {100, 40}, {1, 1}, {60, 30, 0}, {100, 40, 1}},
        {{0, 0}, {0, 0}, {100, 40}, {0.5f, 2}, {0, 0, 0}, {50, 80, 1}},
        // Degenerate sizes keep at least one unit, a product that is not a number gives 1.
        {{0, 0}, {1, 1}, {0.2f, 0}, {1, 1}, {0.2f, 0, 0}, {1, 1, 1}},
        {{0, 0}, {0, 0}, {nan, 5}, {1, 1}, {nan, 0, 0}, {1, 5, 1}},
    };
    for (const Case& c : cases) {
        Scene scene(1, camera());
        const auto id = scene.entity("m", "p").build();
        Entity& e = *scene.find_entity(id);
        mark_sent(e);
        ASSERT_TRUE(scene.set_entity_transform_and_uniforms(id, c.origin, c.offset, c.size,
                                                            c.factor, Block1168{}));
        // NaN does not equal itself, so comparing the vectors would fail even for the right
        // result.
        if (std::isnan(c.translation.x)) {
            EXPECT_TRUE(std::isnan(e.transform.translation.x));
        } else {
            EXPECT_EQ(e.transform.translation, c.translation);
        }
        EXPECT_EQ(e.transform.scale, c.scale);
        EXPECT_EQ(e.uniforms.size(), 1168u);
        EXPECT_TRUE(e.transform.dirty && e.uniforms_dirty);
    }
}

// Calls the setters on an entity that belongs to no scene, since they need only the entity's own
// fields.
TEST(SceneTest, EntitySettersSetTheSameFlags) {
    Entity e;
    mark_sent(e);
    e.set_uniforms(std::array<std::uint8_t, 96>{});
    EXPECT_EQ(e.uniforms.size(), 96u);
    EXPECT_TRUE(e.uniforms_dirty);
    e.set_instances(std::vector<Instance32>(2));
    EXPECT_EQ(e.instance_count, 2u);
    EXPECT_TRUE(e.instances_dirty);
}

TEST(SceneTest, CloneIsDeep) {
    Scene original(3, camera());
    original.add_mesh(triangle("tri"));
    original.add_pipeline(vulkan::PipelineDesc("flat"));
    const auto id = original.entity("tri", "flat").build();
    original.light = vulkan::ShadowLight{};
    original.light->map_size = 1024;
    original.fixed_viewport = std::array<float, 4>{1, 2, 3, 4};
    // The node id is used on both sides later, so the cloned UI has to keep its nodes under the
    // same ids.
    const auto node = base::ui_manager(original).spawn_node(std::nullopt);

    Scene copy = original.clone();
    EXPECT_EQ(copy.id, 3u);
    EXPECT_EQ(copy.next_entity_id, original.next_entity_id);
    ASSERT_TRUE(copy.light);
    EXPECT_EQ(copy.light->map_size, 1024u);
    EXPECT_EQ(copy.fixed_viewport, original.fixed_viewport);
    // Vertex data stays shared; only the containers are new.
    EXPECT_EQ(copy.meshes.at("tri").vertices, original.meshes.at("tri").vertices);

    // From here on only the copy is changed, one member after another, and the checks below expect
    // the original to be as it was built.
    copy.camera->resize(0, 0, 10, 10);
    // The record is edited before it is erased, so the original's count of 3 shows separate mesh
    // records and its remaining entry shows separate maps.
    copy.meshes.at("tri").vertex_count = 99;
    copy.meshes.erase("tri");
    copy.pipelines.at("flat").depth_test = true;
    copy.find_entity(id)->visible = false;
    copy.entity("tri", "flat").build();
    base::ui_manager(copy).nodes.at(node).state = base::kNodePressed;
    base::ui_manager(copy).spawn_node(std::nullopt);
    copy.interaction.pressed = true;

    EXPECT_NE(copy.camera.get(), original.camera.get());
    const auto& cam = dynamic_cast<const CameraOrthographic&>(*original.camera);
    EXPECT_EQ(cam.right, 100.0f);
    ASSERT_EQ(original.meshes.count("tri"), 1u);
    EXPECT_EQ(original.meshes.at("tri").vertex_count, 3u);
    EXPECT_FALSE(original.pipelines.at("flat").depth_test);
    EXPECT_TRUE(original.find_entity(id)->visible);
    EXPECT_EQ(original.entities.size(), 1u);
    EXPECT_EQ(base::ui_manager(original).nodes.at(node).state, base::kNodeIdle);
    EXPECT_EQ(base::ui_manager(original).nodes.size(), 1u);
    EXPECT_FALSE(original.interaction.pressed);
}

TEST(SceneTest, EveryEntityOfASharedMeshSeesItsChangeUntilThePassEnds) {
    Scene scene(1, camera());
    scene.add_mesh(triangle("shared"));
    scene.add_mesh(triangle("other"));
    const auto a = scene.entity("shared", "p").build();
    const auto b = scene.entity("shared", "p").build();
    // New meshes start dirty, so they are cleared first; otherwise the flags below would prove
    // nothing.
    scene.clear_mesh_dirty();
    for (const auto& [name, mesh] : scene.meshes) {
        EXPECT_FALSE(mesh.vertices_dirty || mesh.indices_dirty) << name;
    }

    // The raw bytes come with their vertex count: 40 bytes are 2 vertices at the stride of 20.
    scene.meshes.at("shared").set_vertices(std::vector<std::uint8_t>(40), 2);
    // Both entities reach the same mesh record, so both see the change.
    for (const auto id : {a, b}) {
        Mesh* m = scene.mesh_of(*scene.find_entity(id));
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->vertices_dirty);
        EXPECT_EQ(m->vertex_count, 2u);
    }
    // Vertices and indices are flagged separately, and a change stays with the one mesh.
    EXPECT_FALSE(scene.meshes.at("shared").indices_dirty);
    EXPECT_FALSE(scene.meshes.at("other").vertices_dirty);

    scene.meshes.at("shared").set_indices(std::vector<std::uint32_t>{0, 1, 0});
    EXPECT_TRUE(scene.meshes.at("shared").indices_dirty);
    // Passing no value takes the index list away, which differs from storing an empty one.
    scene.meshes.at("shared").set_indices(std::nullopt);
    EXPECT_FALSE(scene.meshes.at("shared").indices);

    scene.clear_mesh_dirty();
    EXPECT_FALSE(scene.meshes.at("shared").vertices_dirty);

    // Replacing the mesh whole is a change too.
    scene.add_mesh(triangle("shared"));
    // Entity b was built before the replacement and still finds the new mesh, because mesh_of
    // looks it up by name each time.
    EXPECT_TRUE(scene.mesh_of(*scene.find_entity(b))->vertices_dirty);

    Entity orphan;
    orphan.mesh = "missing";
    // A name without a mesh gives null, so callers have to check the result before using it.
    EXPECT_EQ(scene.mesh_of(orphan), nullptr);
}

TEST(SceneTest, DropTexturesEmptiesTheMap) {
    Scene scene(1, camera());
    // A null handle is enough here, since only the map entry matters.
    scene.textures["noise"] = nullptr;
    scene.drop_textures();
    EXPECT_TRUE(scene.textures.empty());
}

}  // namespace
}  // namespace core::engine
