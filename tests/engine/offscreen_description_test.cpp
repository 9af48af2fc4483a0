// What an offscreen render is told of a scene: the renderer reads nothing of the scene itself.

#include "engine/offscreen_description.h"

#include <gtest/gtest.h>

#include <glm/mat4x4.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/camera_orthographic.h"
#include "engine/scene.h"

namespace core::engine {
namespace {

// Five floats give a stride of 20 bytes; the mesh below has 4 of these vertices and indices from 0
// to 3.
struct Vertex20 {
    float values[5];
};

Scene quad_scene() {
    Scene scene(4, CameraOrthographic(0.0f, 0.0f, 64.0f, 32.0f, -1.0f, 1.0f, 0.0f, true));
    scene.add_mesh(Mesh::create("quad", std::vector<Vertex20>(4),
                                std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
    scene.add_pipeline(vulkan::PipelineDesc("flat"));
    // A null texture is enough, as the tests only look for the key and for the name that an entity
    // refers to.
    scene.textures.emplace("own", nullptr);
    return scene;
}

TEST(OffscreenDescription, CarriesTheCameraMeshesPipelinesTexturesAndEntitiesInIdOrder) {
    Scene scene = quad_scene();
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 6; ++i) {
        auto builder = scene.entity<std::array<float, 2>, std::array<float, 4>>("quad", "flat");
        // The index goes into the uniform and the translation, so an entity that lands in the
        // wrong place differs from the one expected there.
        builder.uniform = std::array<float, 2>{static_cast<float>(i), 0.0f};
        builder.transform.translation = glm::vec3(static_cast<float>(i), 2.0f, 0.0f);
        // Only entity 2 gets instances and a texture, which leaves the others to show the case
        // without them.
        if (i == 2) {
            builder.instances = std::vector<std::array<float, 4>>(3);
            builder.with_texture("own");
        }
        ids.push_back(builder.build());
    }
    scene.set_entity_visible(ids[4], false);

    const vulkan::OffscreenSceneDesc desc = offscreen_description(scene);
    EXPECT_EQ(desc.view, scene.camera->view_matrix());
    EXPECT_EQ(desc.projection, scene.camera->projection_matrix());
    ASSERT_EQ(desc.meshes.count("quad"), 1u);
    // The bytes are shared with the scene, not copied.
    EXPECT_EQ(desc.meshes.at("quad").vertices, scene.meshes.at("quad").vertices);
    EXPECT_EQ(desc.meshes.at("quad").indices, scene.meshes.at("quad").indices);
    EXPECT_EQ(desc.meshes.at("quad").vertex_count, 4u);
    EXPECT_EQ(desc.pipelines.count("flat"), 1u);
    EXPECT_EQ(desc.textures.count("own"), 1u);

    ASSERT_EQ(desc.entities.size(), ids.size());
    // The ids were collected in creation order, so desc.entities[i] must describe ids[i].
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const Entity& entity = *scene.find_entity(ids[i]);
        const vulkan::OffscreenEntity& drawn = desc.entities[i];
        EXPECT_EQ(drawn.model, entity.transform.to_matrix()) << i;
        EXPECT_EQ(drawn.uniforms, entity.uniforms) << i;
        // The hidden entity 4 is still described, with its flag cleared, which keeps the positions
        // of the later ones unchanged.
        EXPECT_EQ(drawn.visible, i != 4) << i;
        EXPECT_EQ(drawn.mesh, "quad");
        EXPECT_EQ(drawn.pipeline, "flat");
    }
    EXPECT_EQ(desc.entities[2].instances, scene.find_entity(ids[2])->instances);
    EXPECT_EQ(desc.entities[2].instance_count, 3u);
    EXPECT_EQ(desc.entities[2].texture, "own");
    // No texture was set on entity 3, so the optional stays empty.
    EXPECT_FALSE(desc.entities[3].texture);
}

TEST(OffscreenDescription, WithoutACameraTheMatricesAreIdentity) {
    Scene scene = quad_scene();
    // A scene without a camera is valid input: both matrices fall back to identity.
    scene.camera.reset();
    const vulkan::OffscreenSceneDesc desc = offscreen_description(scene);
    EXPECT_EQ(desc.view, glm::mat4(1.0f));
    EXPECT_EQ(desc.projection, glm::mat4(1.0f));
}

}  // namespace
}  // namespace core::engine
