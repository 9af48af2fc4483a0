/*
 * Checks how SceneRegistry hands out ids, stores scenes as shared handles and keeps the separate
 * order list. Inserting does not touch that list, so the tests fill it themselves, while removing
 * an id clears it from both places.
 */
#include "engine/scene_registry.h"

#include <gtest/gtest.h>

#include <vector>

namespace core::engine {
namespace {

CameraOrthographic camera() {
    return {0.0f, 0.0f, 100.0f, 100.0f, -1.0f, 1.0f, 0.0f, true};
}

TEST(SceneRegistryTest, IdsStartAtOneAndInsertKeepsOrderAlone) {
    SceneRegistry registry;
    EXPECT_TRUE(registry.order.empty());
    EXPECT_TRUE(registry.scenes.empty());
    const auto first = registry.take_next_id();
    const auto second = registry.take_next_id();
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(registry.next_id, 3u);

    auto shared = registry.insert(Scene(first, camera()));
    EXPECT_EQ(registry.find(first), shared);
    EXPECT_EQ(registry.find(second), nullptr);
    EXPECT_TRUE(registry.order.empty());
    EXPECT_EQ(shared->read()->id, first);
}

TEST(SceneRegistryTest, RemoveDropsEveryOccurrenceAndKeepsTheRestInOrder) {
    SceneRegistry registry;
    for (int i = 0; i < 3; ++i) {
        registry.insert(Scene(registry.take_next_id(), camera()));
    }
    // Id 1 stands here twice, so a removal that stopped at the first match would leave {3, 2, 1}.
    registry.order = {3, 1, 2, 1};
    // With this handle there are two owners, and one after the removal.
    auto removed = registry.find(1);
    registry.remove(1);
    EXPECT_EQ(registry.order, (std::vector<std::uint64_t>{3, 2}));
    EXPECT_EQ(registry.find(1), nullptr);
    EXPECT_EQ(removed.use_count(), 1);  // the registry released its reference

    // An unknown id is ignored.
    registry.remove(42);
    EXPECT_EQ(registry.order, (std::vector<std::uint64_t>{3, 2}));
    EXPECT_EQ(registry.scenes.size(), 2u);
}

TEST(SceneRegistryTest, InsertUnderTakenIdReplacesTheScene) {
    SceneRegistry registry;
    auto old_scene = registry.insert(Scene(7, camera()));
    auto new_scene = registry.insert(Scene(7, camera()));
    EXPECT_NE(old_scene, new_scene);
    EXPECT_EQ(registry.find(7), new_scene);
    // Replacing releases the registry's handle, but a holder of the old scene keeps it alive.
    EXPECT_EQ(old_scene.use_count(), 1);
}

}  // namespace
}  // namespace core::engine
