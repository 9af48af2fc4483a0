/*
 * Checks what a builder started by Scene::entity() leaves in the scene after build(): defaults,
 * ids, values set beforehand and optional parts left out. All tests but the id one look the stored
 * entity up by the id build() returns. Typed uniform and instance structs go in, and the entity
 * holds them as plain bytes, so sizes and offsets are checked along with values.
 */
#include "engine/entity_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/scene.h"

namespace core::engine {
namespace {

CameraOrthographic camera() {
    return {0.0f, 0.0f, 100.0f, 100.0f, -1.0f, 1.0f, 0.0f, true};
}

// Four packed floats make the 16 bytes expected in `uniforms`.
struct Block16 {
    std::array<float, 4> values;
};
struct Instance32 {
    std::array<float, 8> values;
};

TEST(EntityBuilderTest, DefaultsOfAPlainEntity) {
    Scene scene(1, camera());
    const auto id = scene.entity("quad", "flat").build();
    const Entity& e = *scene.find_entity(id);
    EXPECT_EQ(e.id, id);
    EXPECT_EQ(e.mesh, "quad");
    EXPECT_EQ(e.pipeline, "flat");
    EXPECT_FALSE(e.texture);
    // glm::quat takes w first, so this is the identity rotation.
    EXPECT_EQ(e.transform.rotation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(e.transform.translation, glm::vec3(0.0f));
    EXPECT_EQ(e.transform.scale, glm::vec3(1.0f));
    EXPECT_TRUE(e.transform.dirty);
    EXPECT_TRUE(e.uniforms.empty());
    EXPECT_FALSE(e.instances);
    EXPECT_EQ(e.instance_count, 1u);
    EXPECT_EQ(e.shadow_instance_count, std::numeric_limits<std::uint32_t>::max());
    EXPECT_TRUE(e.visible);
    EXPECT_TRUE(e.casts_shadow);
    EXPECT_TRUE(e.receives_shadow);
    // A new entity has everything still to send.
    EXPECT_TRUE(e.casts_shadow_dirty && e.receives_shadow_dirty);
    EXPECT_TRUE(e.uniforms_dirty);
    EXPECT_TRUE(e.instances_dirty);
    EXPECT_TRUE(e.visibility_dirty);
}

TEST(EntityBuilderTest, IdsCountFromZeroInEveryScene) {
    Scene a(1, camera());
    Scene b(2, camera());
    EXPECT_EQ(a.entity("m", "p").build(), 0u);
    EXPECT_EQ(a.entity("m", "p").build(), 1u);
    // Scene `a` has already handed out 0 and 1, yet `b` starts at 0: an id is unique only within
    // its scene.
    EXPECT_EQ(b.entity("m", "p").build(), 0u);
    EXPECT_EQ(a.next_entity_id, 2u);
    EXPECT_EQ(a.entities.size(), 2u);
}

TEST(EntityBuilderTest, FieldsSetBeforeBuildReachTheEntity) {
    Scene scene(1, camera());
    auto builder = scene.entity<Block16, Instance32>("m", "p");
    // The second call replaces the first texture.
    builder.with_texture("first").with_texture("second");
    builder.uniform = Block16{{1.0f, 2.0f, 3.0f, 4.0f}};
    builder.instances = std::vector<Instance32>(3);
    // The last float of the last instance: byte 2 * 32 + 7 * 4 = 92, which is read back below as 3
    // * 32 - 4.
    builder.instances->at(2).values[7] = 9.0f;
    builder.receives_shadow = false;
    builder.transform.translation = glm::vec3(5.0f, 6.0f, 7.0f);
    const Entity& e = *scene.find_entity(builder.build());

    EXPECT_EQ(e.texture, "second");
    ASSERT_EQ(e.uniforms.size(), 16u);
    float second_value = 0.0f;
    // Offset 4 is values[1]; memcpy reads a float out of bytes without alignment or aliasing
    // trouble.
    std::memcpy(&second_value, e.uniforms.data() + 4, 4);
    EXPECT_EQ(second_value, 2.0f);
    ASSERT_TRUE(e.instances);
    ASSERT_EQ(e.instances->size(), 3u * 32u);
    float last = 0.0f;
    std::memcpy(&last, e.instances->data() + 3 * 32 - 4, 4);
    EXPECT_EQ(last, 9.0f);
    EXPECT_EQ(e.instance_count, 3u);
    EXPECT_TRUE(e.casts_shadow) << "each option on its own";
    EXPECT_FALSE(e.receives_shadow);
    EXPECT_EQ(e.transform.translation, glm::vec3(5.0f, 6.0f, 7.0f));

    auto flat = scene.entity("m", "p");
    flat.without_shadows();
    const Entity& f = *scene.find_entity(flat.build());
    EXPECT_FALSE(f.casts_shadow || f.receives_shadow);
}

TEST(EntityBuilderTest, PresentButEmptyInstanceListDrawsOnce) {
    Scene scene(1, camera());
    auto builder = scene.entity<NoUniform, Instance32>("m", "p");
    // The optional is set but its vector is empty; this must end like no list at all, with a count
    // of 1 rather than 0.
    builder.instances = std::vector<Instance32>{};
    const Entity& e = *scene.find_entity(builder.build());
    EXPECT_FALSE(e.instances);
    EXPECT_EQ(e.instance_count, 1u);
}

TEST(EntityBuilderTest, AbsentUniformLeavesNoBytes) {
    Scene scene(1, camera());
    // Naming Block16 as the type without assigning `uniform` must not produce 16 default bytes.
    const Entity& e = *scene.find_entity(scene.entity<Block16>("m", "p").build());
    EXPECT_TRUE(e.uniforms.empty());
}

}  // namespace
}  // namespace core::engine
