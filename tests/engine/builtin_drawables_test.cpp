// The built-in drawables through the scene API: what they register, the entities they add, the
// vertex data and the uniform bytes the update thread will send.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "embedded/engine_shaders.h"
#include "engine/debug_cube.h"
#include "engine/quad_object.h"
#include "engine/scene.h"
#include "engine/sky.h"
#include "support/embedded_bytes.h"
#include "vulkan/records/vertex_layouts.h"

namespace core::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using vulkan::PipelineDesc;

// Each test builds its own scene, so entity ids start at 0 and no registration carries over from
// another drawable.
Scene make_scene() {
    return Scene(3, CameraOrthographic(0.0f, 0.0f, 640.0f, 480.0f, -10.0f, 10.0f, 0.0f, true));
}

// The floats of a byte block, in order.
std::vector<float> floats(const std::vector<std::uint8_t>& bytes) {
    // The division drops trailing bytes that do not fill a float. Copying, rather than casting the
    // byte pointer, avoids alignment and aliasing trouble.
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

using korvel_test::blob;

// One row of the registration tests: the names a drawable must register, and the calls that make
// and remove it. Handles are reduced to a bare entity id, so that cube, sky and quad can go
// through the same loop although the quad has no handle type.
struct Kind {
    const char* label;
    std::string mesh;
    std::string pipeline;
    // Makes one drawable and returns the id of the entity it names.
    std::function<std::uint64_t(Scene&)> create;
    std::function<bool(Scene&, std::uint64_t)> remove;
    // Entities in the scene after two drawables of this kind.
    std::size_t entities_after_two;
};

std::vector<Kind> kinds() {
    return {
        {"cube", "engine_cube_mesh", "engine_cube_pipeline",
         [](Scene& s) {
             return create_debug_cube(s, {0, 0, 0}, {1, 1, 1}, {1, 0, 0, 1}).entity;
         },
         [](Scene& s, std::uint64_t id) {
             // Removal needs only the entity id, so a default handle given that id stands in for
             // the one create returned.
             DebugCube cube;
             cube.entity = id;
             return cube.remove(s);
         },
         2},
        {"sky", "engine_sky_mesh", "engine_sky_pipeline",
         [](Scene& s) { return create_sky(s).entity; },
         [](Scene& s, std::uint64_t id) {
             Sky sky;
             sky.entity = id;
             return sky.remove(s);
         },
         1},  // the second sky takes over the first one's entity
        {"quad", "engine_quad", "engine_quad_pipeline",
         [](Scene& s) {
             return create_quad_object(s, {0, 0, 0}, {1, 1, 1}, {0, 1, 0, 1});
         },
         [](Scene& s, std::uint64_t id) { return remove_quad_object(id, s); }, 2},
    };
}

TEST(BuiltinDrawablesTest, RegisterOncePerSceneAndRemoveOnlyTheEntity) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.label);
        Scene scene = make_scene();
        const std::uint64_t first = kind.create(scene);
        ASSERT_EQ(scene.meshes.size(), 1u);
        ASSERT_EQ(scene.pipelines.size(), 1u);
        ASSERT_TRUE(scene.meshes.contains(kind.mesh));
        ASSERT_TRUE(scene.pipelines.contains(kind.pipeline));
        // This pointer is read only before the second create below, which adds an entity or, for
        // the sky, replaces this one.
        const Entity* entity = scene.find_entity(first);
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(entity->id, first);
        EXPECT_EQ(entity->mesh, kind.mesh);
        EXPECT_EQ(entity->pipeline, kind.pipeline);
        EXPECT_FALSE(entity->texture.has_value());
        EXPECT_EQ(entity->instance_count, 1u);

        // The second drawable reuses the registered mesh: its bytes are the same vector.
        const auto vertices = scene.meshes.at(kind.mesh).vertices;
        const std::uint64_t second = kind.create(scene);
        EXPECT_EQ(scene.meshes.size(), 1u);
        EXPECT_EQ(scene.pipelines.size(), 1u);
        EXPECT_EQ(scene.meshes.at(kind.mesh).vertices, vertices);
        // Cubes and quads take a new id each time, giving two entities. Both skies use the same
        // fixed id, giving one.
        EXPECT_EQ(scene.entities.size(), kind.entities_after_two);

        // The first call erases the entity and the repeat finds nothing, hence true and then
        // false. The mesh and pipeline must survive, since other entities in the scene may still
        // name them; after a cube or quad is removed here, the first one still does.
        EXPECT_TRUE(kind.remove(scene, second));
        EXPECT_FALSE(kind.remove(scene, second));
        EXPECT_TRUE(scene.meshes.contains(kind.mesh));
        EXPECT_TRUE(scene.pipelines.contains(kind.pipeline));

        // Another scene gets its own registration.
        Scene other = make_scene();
        // Registration is looked up per scene. If it were remembered process-wide, this second
        // scene would be left with an entity whose mesh and pipeline it lacks.
        kind.create(other);
        EXPECT_TRUE(other.meshes.contains(kind.mesh));
        EXPECT_TRUE(other.pipelines.contains(kind.pipeline));
    }
}

TEST(BuiltinDrawablesTest, NamesTheSceneAlreadyHoldsAreKept) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.label);
        Scene scene = make_scene();
        // The empty mesh and polygon mode 1 act as markers. The built-in meshes have vertices and
        // the built-in pipelines use mode 0, so a create that overwrote either name would fail one
        // of the two checks at the end.
        scene.add_mesh(Mesh::empty(kind.mesh, 12));
        PipelineDesc own(kind.pipeline);
        own.polygon_mode = 1;
        scene.add_pipeline(own);
        kind.create(scene);
        EXPECT_EQ(scene.meshes.at(kind.mesh).vertex_count, 0u);
        EXPECT_EQ(scene.pipelines.at(kind.pipeline), own);
    }
}

// The expected pipeline description of one drawable. Fields that are the same for all three, such
// as the descriptor sets and the front face, are checked directly in the loop instead.
struct PipelineCase {
    const char* label;
    std::function<void(Scene&)> create;
    std::string name;
    // The blobs are held by reference, so a row must name objects that outlive it and never a
    // temporary.
    const util::EmbeddedBlob& vertex;
    const util::EmbeddedBlob& fragment;
    std::vector<VkVertexInputBindingDescription> bindings;
    std::vector<VkVertexInputAttributeDescription> attributes;
    bool depth_test;
    bool depth_write;
    VkCompareOp compare;
    VkCullModeFlags cull;
};

// Vulkan's structs are plain C types without an equality operator, so the fields are compared one
// by one.
bool same_binding(const VkVertexInputBindingDescription& a,
                  const VkVertexInputBindingDescription& b) {
    return a.binding == b.binding && a.stride == b.stride && a.inputRate == b.inputRate;
}

bool same_attribute(const VkVertexInputAttributeDescription& a,
                    const VkVertexInputAttributeDescription& b) {
    return a.location == b.location && a.binding == b.binding && a.format == b.format &&
           a.offset == b.offset;
}

TEST(BuiltinDrawablesTest, PipelineDescriptions) {
    // The strides follow from the vertex data. A cube vertex has a 12-byte position, 4 bytes of
    // padding and a 16-byte colour starting at 16, which makes 32. A quad vertex has a 12-byte
    // position and 8 bytes of texture coordinates, which makes 20. The sky tests depth without
    // writing it; the quad does neither, so what it covers depends on draw order alone.
    const std::vector<PipelineCase> cases = {
        {"cube",
         [](Scene& s) {
             create_debug_cube(s, {}, {1, 1, 1}, {1, 1, 1, 1});
         },
         "engine_cube_pipeline",
         embedded::engine_shaders::builtin_cube_vert,
         embedded::engine_shaders::builtin_cube_frag,
         {{0, 32, VK_VERTEX_INPUT_RATE_VERTEX}},
         {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}, {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16}},
         true,
         true,
         VK_COMPARE_OP_LESS_OR_EQUAL,
         VK_CULL_MODE_BACK_BIT},
        {"sky",
         [](Scene& s) { create_sky(s); },
         "engine_sky_pipeline",
         embedded::engine_shaders::builtin_sky_vert,
         embedded::engine_shaders::builtin_sky_frag,
         {{0, 12, VK_VERTEX_INPUT_RATE_VERTEX}},
         {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}},
         true,
         false,
         VK_COMPARE_OP_LESS_OR_EQUAL,
         VK_CULL_MODE_NONE},
        {"quad",
         [](Scene& s) {
             create_quad_object(s, {}, {1, 1, 1}, {1, 1, 1, 1});
         },
         "engine_quad_pipeline",
         embedded::engine_shaders::builtin_quad_vert,
         embedded::engine_shaders::builtin_quad_frag,
         {{0, 20, VK_VERTEX_INPUT_RATE_VERTEX}},
         {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}, {1, 0, VK_FORMAT_R32G32_SFLOAT, 12}},
         false,
         false,
         VK_COMPARE_OP_ALWAYS,
         VK_CULL_MODE_FRONT_BIT},
    };
    for (const PipelineCase& c : cases) {
        SCOPED_TRACE(c.label);
        Scene scene = make_scene();
        c.create(scene);
        const PipelineDesc& desc = scene.pipelines.at(c.name);
        EXPECT_EQ(desc.name, c.name);
        // This must stop the test, not just record a failure, because the next lines dereference
        // both shaders.
        ASSERT_TRUE(desc.vertex_spirv && desc.fragment_spirv);
        EXPECT_FALSE(desc.vertex_spirv->empty());
        EXPECT_EQ(*desc.vertex_spirv, blob(c.vertex));
        EXPECT_EQ(*desc.fragment_spirv, blob(c.fragment));
        EXPECT_FALSE(desc.compute_spirv.has_value());

        ASSERT_TRUE(desc.vertex_bindings && desc.vertex_attributes);
        // Pointwise also fails when the lengths differ, so an extra or missing binding is caught.
        // Each pair holds the actual element first and the expected one second.
        EXPECT_THAT(*desc.vertex_bindings,
                    ::testing::Pointwise(::testing::Truly([](const auto& pair) {
                                             return same_binding(std::get<0>(pair),
                                                                 std::get<1>(pair));
                                         }),
                                         c.bindings));
        EXPECT_THAT(*desc.vertex_attributes,
                    ::testing::Pointwise(::testing::Truly([](const auto& pair) {
                                             return same_attribute(std::get<0>(pair),
                                                                   std::get<1>(pair));
                                         }),
                                         c.attributes));

        // Set 0 is declared but left empty, and the drawable's own uniform block sits in set 1 at
        // binding 0. Dropping the empty set would move the block to set 0. Both sizes are asserted
        // before they are indexed.
        ASSERT_EQ(desc.set_layout_bindings.size(), 2u);
        EXPECT_THAT(desc.set_layout_bindings[0], IsEmpty());
        ASSERT_EQ(desc.set_layout_bindings[1].size(), 1u);
        const VkDescriptorSetLayoutBinding& block = desc.set_layout_bindings[1][0];
        EXPECT_EQ(block.binding, 0u);
        EXPECT_EQ(block.descriptorType, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
        EXPECT_EQ(block.descriptorCount, 1u);
        EXPECT_EQ(block.stageFlags, 0x11u);
        EXPECT_EQ(block.pImmutableSamplers, nullptr);
        EXPECT_THAT(desc.push_constant_ranges, IsEmpty());

        EXPECT_EQ(desc.depth_test, c.depth_test);
        EXPECT_EQ(desc.depth_write, c.depth_write);
        EXPECT_EQ(desc.depth_compare_op, c.compare);
        EXPECT_EQ(desc.cull_mode, c.cull);
        EXPECT_EQ(desc.front_face, VK_FRONT_FACE_COUNTER_CLOCKWISE);
        EXPECT_FALSE(desc.alpha_blend);
        EXPECT_FALSE(desc.is_compute);
        EXPECT_EQ(desc.polygon_mode, 0u);
    }
}

// The cube's colour is stored in the vertices, and the mesh is registered only once per scene.
// Creating the blue cube second therefore leaves the shared vertices red, and blue remains only in
// its handle.
TEST(BuiltinDrawablesTest, CubeMeshCarriesTheFirstCubesColour) {
    Scene scene = make_scene();
    const DebugCube red = create_debug_cube(scene, {1, 2, 3}, {4, 5, 6}, {1, 0, 0, 1});
    const DebugCube blue = create_debug_cube(scene, {0, 0, 0}, {1, 1, 1}, {0, 0, 1, 0.5f});
    EXPECT_EQ(red.mesh, "engine_cube_mesh");
    EXPECT_EQ(red.pipeline, "engine_cube_pipeline");
    EXPECT_EQ(red.entity, 0u);
    EXPECT_EQ(blue.entity, 1u);
    EXPECT_EQ(blue.color, glm::vec4(0, 0, 1, 0.5f));  // the handle remembers what it was given

    const Mesh& mesh = scene.meshes.at("engine_cube_mesh");
    EXPECT_EQ(mesh.vertex_stride, 32u);
    EXPECT_EQ(mesh.vertex_count, 8u);
    const std::vector<float> v = floats(*mesh.vertices);
    // Eight vertices of eight floats each, from the 32-byte stride.
    ASSERT_EQ(v.size(), 8u * 8u);
    const float corners[8][3] = {{-1, -1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, -1, -1},
                                 {-1, 1, -1},  {-1, 1, 1},  {1, 1, 1},  {1, 1, -1}};
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        // Vertex i starts at float i * 8. For i = 2 the position is floats 16 to 18, float 19 is
        // padding and goes unchecked, and the colour is floats 20 to 23.
        EXPECT_THAT(std::vector<float>(v.begin() + i * 8, v.begin() + i * 8 + 3),
                    ElementsAreArray(corners[i]));
        EXPECT_THAT(std::vector<float>(v.begin() + i * 8 + 4, v.begin() + i * 8 + 8),
                    ElementsAre(1, 0, 0, 1));
    }
    ASSERT_NE(mesh.indices, nullptr);
    // Twelve triangles, two for each face; the first six indices use corners 0 to 3, the face at y
    // = -1. The order within a triangle matters because the pipeline culls back faces: swapping
    // two indices would make that triangle disappear.
    EXPECT_THAT(*mesh.indices, ElementsAreArray({0u, 3u, 1u, 1u, 3u, 2u, 1u, 2u, 5u, 5u, 2u, 6u,
                                                 5u, 6u, 4u, 4u, 6u, 7u, 3u, 0u, 7u, 7u, 0u, 4u,
                                                 0u, 1u, 4u, 4u, 1u, 5u, 2u, 3u, 6u, 6u, 3u, 7u}));

    const Entity& e = *scene.find_entity(red.entity);
    EXPECT_EQ(e.transform.translation, glm::vec3(1, 2, 3));
    EXPECT_EQ(e.transform.scale, glm::vec3(4, 5, 6));
    // The constructor takes w first, so this is the identity rotation.
    EXPECT_EQ(e.transform.rotation, glm::quat(1, 0, 0, 0));
    EXPECT_THAT(e.uniforms, IsEmpty());
    EXPECT_TRUE(e.casts_shadow);
}

TEST(BuiltinDrawablesTest, CubeTransformFollowsTheHandle) {
    Scene scene = make_scene();
    DebugCube cube = create_debug_cube(scene, {0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1});
    // The reference is good only while the cube's entity exists, so nothing may read it after the
    // removal below.
    Entity& e = *scene.find_entity(cube.entity);
    // The turn is made on the entity directly, and the handle is not told of it. An update that
    // rebuilt the whole transform from position and scale would lose it.
    e.transform.rotate({0, 1, 0}, 0.5f);
    const glm::quat turned = e.transform.rotation;
    // Cleared so that the later check can only pass if update_transform sets the flag itself.
    e.transform.dirty = false;

    cube.position = {2, 0, 0};
    cube.scale = {3, 3, 3};
    cube.update_transform(scene);
    EXPECT_EQ(e.transform.translation, glm::vec3(2, 0, 0));
    EXPECT_EQ(e.transform.scale, glm::vec3(3, 3, 3));
    EXPECT_EQ(e.transform.rotation, turned);
    EXPECT_TRUE(e.transform.dirty);

    // Once the entity is gone the handle changes nothing, and brings nothing back.
    EXPECT_TRUE(cube.remove(scene));
    cube.update_transform(scene);
    EXPECT_TRUE(scene.entities.empty());
}

TEST(BuiltinDrawablesTest, NewSkyHoldsTheFixedEntityAndItsInitialBlock) {
    Scene scene = make_scene();
    // With id 0 taken, the sky draws id 1 from the counter before it moves to its fixed id, which
    // lets the checks below tell the two apart.
    create_debug_cube(scene, {}, {1, 1, 1}, {1, 1, 1, 1});  // entity 0
    const Sky sky = create_sky(scene);
    EXPECT_EQ(sky.mesh, "engine_sky_mesh");
    EXPECT_EQ(sky.pipeline, "engine_sky_pipeline");
    EXPECT_EQ(sky.entity, 0xFFFFFF00u);
    // The expected direction has unit length: the squares 0.1452, 0.7903 and 0.0645 add up to 1.
    EXPECT_NEAR(sky.sun_direction.x, 0.3810004f, 1e-6f);
    EXPECT_NEAR(sky.sun_direction.y, 0.8890009f, 1e-6f);
    EXPECT_NEAR(sky.sun_direction.z, 0.2540003f, 1e-6f);

    // The id build handed out (1) is not kept, but the counter moved past it.
    EXPECT_EQ(scene.entities.size(), 2u);
    EXPECT_EQ(scene.find_entity(1), nullptr);
    EXPECT_EQ(scene.next_entity_id, 2u);
    // The next drawable gets 2, so the id the sky drew and gave up is not used again.
    EXPECT_EQ(create_quad_object(scene, {}, {1, 1, 1}, {1, 1, 1, 1}), 2u);

    const Entity& e = *scene.find_entity(0xFFFFFF00u);
    EXPECT_EQ(e.id, 0xFFFFFF00u);
    EXPECT_FALSE(e.casts_shadow);
    EXPECT_EQ(e.transform.translation, glm::vec3(0));
    EXPECT_EQ(e.transform.scale, glm::vec3(1));
    EXPECT_TRUE(e.uniforms_dirty);
    // Seven groups of four floats: 7 * 16 = 112 bytes.
    ASSERT_EQ(e.uniforms.size(), 112u);
    const std::vector<float> block = floats(e.uniforms);
    const glm::vec3 sun = Sky::default_sun_direction();
    // Three-component values are padded with a zero, so each group starts on a 16-byte boundary.
    // The first parameter is the sky's clock, already one step of 1/60 s in when the sky is
    // created.
    EXPECT_THAT(block, ElementsAreArray({sun.x,        sun.y, sun.z, 0.0f,
                                         1.0f,         0.95f, 0.85f, 0.0f,     // sun colour
                                         0.9f,         0.6f,  0.35f, 0.0f,     // horizon
                                         0.2f,         0.35f, 0.8f,  0.0f,     // zenith
                                         0.016666668f, 0.58f, 0.0f,  0.35f,    // params
                                         0.0f,         1.0f,  0.0f,  0.0f,     // weather
                                         0.55f,        0.62f, 0.72f, 0.0f}));  // fog

    const Mesh& mesh = scene.meshes.at("engine_sky_mesh");
    EXPECT_EQ(mesh.vertex_stride, 12u);
    // Four corners of a square from -1 to 1 at z = 0. The two triangles share the edge between
    // corners 1 and 2.
    EXPECT_THAT(floats(*mesh.vertices), ElementsAre(-1, -1, 0, -1, 1, 0, 1, -1, 0, 1, 1, 0));
    EXPECT_THAT(*mesh.indices, ElementsAre(0u, 1u, 2u, 2u, 1u, 3u));
}

TEST(BuiltinDrawablesTest, SkyUpdateAdvancesItsClockAndRewritesTheWholeBlock) {
    Scene scene = make_scene();
    Sky sky = create_sky(scene);
    Entity& e = *scene.find_entity(sky.entity);
    e.uniforms_dirty = false;

    // Changing the handle alone leaves the entity as it was; update copies the values into the
    // block. The horizon's fourth float stays padding, while the fog's is a real value, here 0.7.
    sky.horizon_color = {0.1f, 0.2f, 0.3f};
    sky.fog_color = {0.4f, 0.5f, 0.6f, 0.7f};
    EXPECT_TRUE(sky.update(scene));
    // One step after creation the clock goes from 1/60 to 2/60.
    EXPECT_EQ(sky.params.x, 0.033333335f);
    EXPECT_TRUE(e.uniforms_dirty);
    const std::vector<float> block = floats(e.uniforms);
    ASSERT_EQ(block.size(), 28u);
    // Float 8 begins the third group, the horizon; 16 begins the parameters and 24 the fog.
    EXPECT_THAT(std::vector<float>(block.begin() + 8, block.begin() + 12),
                ElementsAre(0.1f, 0.2f, 0.3f, 0.0f));
    EXPECT_THAT(std::vector<float>(block.begin() + 16, block.begin() + 20),
                ElementsAre(0.033333335f, 0.58f, 0.0f, 0.35f));
    EXPECT_THAT(std::vector<float>(block.begin() + 24, block.end()),
                ElementsAre(0.4f, 0.5f, 0.6f, 0.7f));

    // Without its entity the update reports false and writes nothing, but the clock runs on.
    EXPECT_TRUE(sky.remove(scene));
    EXPECT_FALSE(sky.update(scene));
    // Three steps of 1/60 s make 0.05. The sum of rounded steps may differ in the last bits, so
    // this comparison allows a small error.
    EXPECT_FLOAT_EQ(sky.params.x, 0.05f);
    EXPECT_TRUE(scene.entities.empty());
}

TEST(BuiltinDrawablesTest, SecondSkyReplacesTheFirstOnesEntity) {
    Scene scene = make_scene();
    Sky first = create_sky(scene);
    // Three updates bring the first sky's clock to 4/60, about 0.067. If its block survived the
    // second create, the final check for 1/60 would see that value.
    for (int i = 0; i < 3; ++i) {
        first.update(scene);
    }
    const Sky second = create_sky(scene);
    EXPECT_EQ(first.entity, second.entity);
    EXPECT_EQ(scene.entities.size(), 1u);
    // Each create draws one id from the counter, 0 and then 1, although only the entity under the
    // fixed id remains.
    EXPECT_EQ(scene.next_entity_id, 2u);
    // The entity now holds the new sky's initial block.
    EXPECT_EQ(floats(scene.find_entity(second.entity)->uniforms)[16], 0.016666668f);
}

TEST(BuiltinDrawablesTest, QuadsKeepTheirOwnColours) {
    Scene scene = make_scene();
    const std::uint64_t green =
        create_quad_object(scene, {10, 20, 0.5f}, {100, 50, 1}, {0, 1, 0, 1});
    const std::uint64_t white = create_quad_object(scene, {}, {1, 1, 1}, {1, 1, 1, 0.25f});
    EXPECT_EQ(green, 0u);
    EXPECT_EQ(white, 1u);

    const Entity& e = *scene.find_entity(green);
    // Unlike the cube, the quad keeps its colour in the entity's uniforms, so two quads can share
    // one mesh and still differ.
    EXPECT_THAT(floats(e.uniforms), ElementsAre(0, 1, 0, 1));
    EXPECT_THAT(floats(scene.find_entity(white)->uniforms), ElementsAre(1, 1, 1, 0.25f));
    EXPECT_EQ(e.transform.translation, glm::vec3(10, 20, 0.5f));
    EXPECT_EQ(e.transform.scale, glm::vec3(100, 50, 1));
    EXPECT_EQ(e.transform.rotation, glm::quat(1, 0, 0, 0));
    EXPECT_FALSE(e.casts_shadow);

    const Mesh& mesh = scene.meshes.at("engine_quad");
    EXPECT_EQ(mesh.vertex_stride, 20u);
    // Each vertex is x, y, z, u, v, with u and v equal to x and y. The square runs from 0 to 1, so
    // the translation places its corner and not its centre: the green quad covers x 10 to 110 and
    // y 20 to 70.
    EXPECT_THAT(floats(*mesh.vertices),
                ElementsAre(0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1));
    // The indices match the sky's, but corners 1 and 2 lie the other way round, so the triangles
    // wind in the opposite direction. That matters for the quad, whose pipeline culls front faces,
    // and not for the sky, which culls none.
    EXPECT_THAT(*mesh.indices, ElementsAre(0u, 1u, 2u, 2u, 1u, 3u));
}

}  // namespace
}  // namespace core::engine
