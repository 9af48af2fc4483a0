/*
 * Checks the manager that keeps a set of chunks around a moving focus. An update picks the wanted
 * octree nodes, creates and dispatches a limited number of missing chunks, nearest first, and
 * returns the ids of those it released. The tests stand in for the renderer: they drain the hub's
 * messages and mark records ready by hand, since readiness decides when stale chunks may go.
 * Updates build on one another, so a world larger than the creation limit takes several to fill.
 */
#include "base/chunk_manager/chunk_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/chunk_manager/chunk_cache_key.h"
#include "engine/engine_message.h"
#include "support/poison_lock.h"
#include "support/render_test_hub.h"
#include "util/panic.h"

namespace core::base {
namespace {

using engine::msg::DispatchSurfaceNet;
using engine::msg::RegisterHermiteVariant;

std::vector<engine::SharedMessage> drain(const engine::MessageReceiver& end) {
    std::vector<engine::SharedMessage> out;
    for (auto next = end.try_recv(); next.ok(); next = end.try_recv()) {
        out.push_back(*next.value);
    }
    return out;
}

// Works out the id that the manager gives a key, taking the key's position as the corner over a
// zero origin.
std::uint64_t id_of(const ChunkKey& k) {
    return chunk_cache_key({0, 0, 0}, {float(k.x), float(k.y), float(k.z)}, float(k.size));
}

// Distance from p to the nearest point of the cube, zero inside. Per axis at most one of the two
// differences is positive: for a cube from 0 to 2 and p = 5 the terms are -5, 0 and 3, giving 3.
float cube_distance(const ChunkKey& k, std::array<float, 3> p) {
    float sum = 0;
    const std::array<float, 3> min{float(k.x), float(k.y), float(k.z)};
    for (int a = 0; a < 3; ++a) {
        const float d = std::max({min[a] - p[a], 0.0f, p[a] - (min[a] + float(k.size))});
        sum += d * d;
    }
    return std::sqrt(sum);
}

// Plays the renderer's part of finishing a mesh. The write guard is released at the end of each
// pass. A missing id ends this helper but not the calling test, which goes on with the failure
// recorded.
void mark_all_ready(const ChunkManager& m, const std::vector<std::uint64_t>& ids) {
    for (std::uint64_t id : ids) {
        auto job = m.entry_by_id(id);
        ASSERT_NE(job, nullptr);
        auto w = job->write();
        w->ready = true;
        w->pending = false;
    }
}

std::vector<std::uint64_t> dispatched_ids(const std::vector<engine::SharedMessage>& sent) {
    std::vector<std::uint64_t> ids;
    for (const auto& m : sent) {
        if (const auto* d = std::get_if<DispatchSurfaceNet>(&m->value)) {
            ids.push_back(d->object_id);
        }
    }
    return ids;
}

struct ChunkManagerTest : ::testing::Test {
    korvel_test::RenderTestHub hub;
    util::SharedBytes variant = std::make_shared<const std::vector<std::uint8_t>>(8, 1);
    ChunkManager manager{77, variant};

    // Levels 3 (root 4, leaf 1) at lod 0.5 around (1.5, 1.5, 1.5): the eight unit leaves of
    // [0, 2]^3 and the seven other children of the root, of size 2.
    void small_world() {
        ChunkManagerSettings s;
        s.levels = 3;
        s.lod_factor = 0.5f;
        ASSERT_EQ(manager.configure(s), std::nullopt);
        manager.update(*hub.hub, {1.5f, 1.5f, 1.5f});
    }
};

TEST(NeighborIndex, NamesTheDirectionOfTouchingKeysOnly) {
    struct Case {
        ChunkKey a, b;
        std::optional<std::uint32_t> index;
    };
    // Directions are numbered (dx + 1) * 9 + (dy + 1) * 3 + (dz + 1) with steps of -1, 0 or 1,
    // less one past the middle, because a chunk is not its own neighbour: +x gives 18 + 3 + 1 =
    // 22, so 21, and -x gives 0 + 3 + 1 = 4.
    const Case cases[] = {
        {{0, 0, 0, 4}, {4, 0, 0, 4}, 21u},           // +x face
        {{4, 0, 0, 4}, {0, 0, 0, 4}, 4u},            // -x face
        {{0, 0, 0, 4}, {0, -4, 0, 4}, 10u},          // -y
        {{0, 0, 0, 4}, {0, 0, 4, 4}, 13u},           // +z
        {{0, 0, 0, 4}, {0, 0, -4, 4}, 12u},          // -z
        {{0, 0, 0, 4}, {0, 4, 0, 4}, 15u},           // +y
        {{0, 0, 0, 4}, {-4, -4, -4, 4}, 0u},         // corner
        {{0, 0, 0, 4}, {4, 4, 4, 4}, 25u},           // far corner
        {{0, 0, 0, 4}, {4, 4, 0, 4}, 24u},           // edge
        {{0, 0, 0, 2}, {2, 0, 0, 8}, 21u},           // a larger one whose face it touches
        {{0, 0, 0, 4}, {5, 0, 0, 4}, std::nullopt},  // a gap
        {{0, 0, 0, 2}, {0, 0, 0, 4}, std::nullopt},  // its parent overlaps it
        {{0, 0, 0, 4}, {0, 0, 0, 4}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(neighbor_index(c.a, c.b), c.index) << c.b.x << " " << c.b.y << " " << c.b.z;
    }
}

TEST_F(ChunkManagerTest, ConfigureRefusesGridsThatCannotBeKeyed) {
    struct Case {
        std::uint32_t resolution;
        float cell;
        std::uint8_t levels;
        bool ok;
    };
    // A leaf's size is resolution times cell size: 4 * 0.25 = 1 passes, 1 * 0.5 does not. The root
    // doubles the leaf levels - 1 times and has to stay below 2^31: 31 levels over a leaf of 1
    // give 2^30, but over a leaf of 2 they give 2^31.
    const Case cases[] = {{1, 1, 15, true},
                          {4, 0.25f, 10, true},
                          {1, 0.5f, 15, false},
                          {0, 1, 15, false},
                          {1, std::nanf(""), 15, false},
                          {1, 1, 0, false},
                          {1, 1, 32, false},
                          {1, 1, 31, true},
                          {2, 1, 31, false}};
    for (const Case& c : cases) {
        ChunkManagerSettings s;
        s.resolution = c.resolution;
        s.cell_size = c.cell;
        s.levels = c.levels;
        EXPECT_EQ(!manager.configure(s).has_value(), c.ok) << c.resolution << " " << c.cell;
    }
    EXPECT_EQ(manager.settings().levels, 31);  // the last accepted
}

TEST_F(ChunkManagerTest, FirstUpdateWithTheDefaultsTilesTheRootAndDispatchesTheNearestChunks) {
    EXPECT_EQ(manager.root_size(), 16384.0f);
    EXPECT_TRUE(manager.update(*hub.hub, {0, 0, 0}).empty());

    double volume = 0;
    std::size_t leaves = 0;
    for (const ChunkKey& k : manager.wanted()) {
        // A gap would lower the sum and an overlap would raise it. These powers of two are exact
        // in double, so the total can be compared for equality.
        volume += double(k.size) * k.size * k.size;
        leaves += k.size == 1;
        if (k.size > 1) {
            EXPECT_GE(cube_distance(k, {0, 0, 0}), float(k.size)) << "an unsplit node too near";
        }
        EXPECT_LT(cube_distance(k, {0, 0, 0}), 2.0f * k.size) << "its parent was not split";
    }
    EXPECT_EQ(volume, 16384.0 * 16384.0 * 16384.0);
    // Nodes of size 2 split when nearer than 2, which holds for the eight that touch the focus,
    // giving 8 * 8 = 64 unit leaves.
    EXPECT_EQ(leaves, 64u);

    const auto sent = drain(hub.render);
    // One variant registration, then one dispatch for each of the 32 chunks that this update
    // creates.
    ASSERT_EQ(sent.size(), 33u);
    const auto* reg = std::get_if<RegisterHermiteVariant>(&sent[0]->value);
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->key, 77u);
    EXPECT_EQ(reg->spirv, variant);
    const auto ids = dispatched_ids(sent);
    ASSERT_EQ(ids.size(), 32u);
    EXPECT_EQ(manager.chunk_count(), 32u);
    // The eight unit chunks around the focus are the nearest and go first.
    std::vector<std::uint64_t> first(ids.begin(), ids.begin() + 8);
    for (const ChunkKey& k : manager.wanted()) {
        if (k.size == 1 && k.x >= -1 && k.x <= 0 && k.y >= -1 && k.y <= 0 && k.z >= -1 &&
            k.z <= 0) {
            EXPECT_NE(std::find(first.begin(), first.end(), id_of(k)), first.end());
        }
    }
    for (std::uint64_t id : ids) {
        const auto job = manager.entry_by_id(id);
        ASSERT_NE(job, nullptr);
        EXPECT_EQ(job->read()->variant_key, 77u);
        EXPECT_EQ(job->read()->terrain_scale, 46656.0f);
    }

    // The next 32 chunks are created. Up to 64 messages are accepted, which leaves room for the
    // first 32 to be sent again, but none may be a second registration.
    manager.update(*hub.hub, {0, 0, 0});
    const auto second = drain(hub.render);
    EXPECT_EQ(manager.chunk_count(), 64u);
    EXPECT_FALSE(second.empty());
    EXPECT_LE(second.size(), 64u);
    for (const auto& m : second) {
        EXPECT_NE(std::get_if<DispatchSurfaceNet>(&m->value), nullptr);
    }
}

TEST_F(ChunkManagerTest, InvalidationBurstsLiftTheLimitsForTwoUpdates) {
    // Raises the burst even without a match. The first update then creates 96 chunks and leaves a
    // burst of 32, the second creates 32 and uses up the rest, and the third adds the usual 32.
    manager.invalidate_region({1e6f, 0, 0}, 1, 8);  // matches nothing
    EXPECT_EQ(manager.burst(), 96u);
    manager.update(*hub.hub, {0, 0, 0});
    EXPECT_EQ(manager.chunk_count(), 96u);
    EXPECT_EQ(dispatched_ids(drain(hub.render)).size(), 96u);
    EXPECT_EQ(manager.burst(), 32u);
    manager.update(*hub.hub, {0, 0, 0});
    EXPECT_EQ(manager.chunk_count(), 128u);
    EXPECT_EQ(manager.burst(), 0u);
    manager.update(*hub.hub, {0, 0, 0});
    EXPECT_EQ(manager.chunk_count(), 160u);
}

TEST_F(ChunkManagerTest, NeighbourScalesPickTheFinestCoarserNeighbourAndSetTheMargin) {
    small_world();
    ASSERT_EQ(manager.wanted().size(), 15u);
    ASSERT_EQ(manager.chunk_count(), 15u);
    const auto leaf = manager.entry_by_id(id_of({0, 0, 0, 1}))->read()->neighbor_scales;
    EXPECT_EQ(leaf[4], 2.0f);   // -x: a chunk of size 2
    EXPECT_EQ(leaf[21], 1.0f);  // +x: a unit leaf
    EXPECT_EQ(leaf[13], 1.0f);
    const auto coarse = manager.entry_by_id(id_of({-2, 0, 0, 2}))->read()->neighbor_scales;
    EXPECT_EQ(coarse[21], 1.0f);  // +x: the finer leaves
    EXPECT_EQ(coarse[4], 0.0f);   // -x: outside the root
    EXPECT_EQ(coarse[10], 2.0f);  // -y: (-2, -2, 0, 2)

    const auto sent = drain(hub.render);
    bool seen = false;
    for (const auto& m : sent) {
        const auto* d = std::get_if<DispatchSurfaceNet>(&m->value);
        if (d != nullptr && d->object_id == id_of({0, 0, 0, 1})) {
            float margin;
            // Bytes 4 to 7 hold the margin: the coarsest neighbour has twice this leaf's scale, so
            // it is 2 + 1 = 3.
            std::memcpy(&margin, d->params.data() + 4, 4);
            EXPECT_EQ(margin, 3.0f);
            seen = true;
        }
    }
    EXPECT_TRUE(seen);
    ChunkKeySet all(manager.wanted().begin(), manager.wanted().end());
    // The update already stored the scales, so a second pass over the same keys finds nothing to
    // change.
    EXPECT_TRUE(manager.update_neighbor_scales(all).empty()) << "nothing changed since";
}

TEST_F(ChunkManagerTest, StaleChunksWaitForTheirReadyAncestorAndLeaveFarthestFirst) {
    ChunkManagerSettings s;
    s.levels = 3;
    s.max_releases = 5;
    ASSERT_EQ(manager.configure(s), std::nullopt);
    manager.update(*hub.hub, {0, 0, 0});
    manager.update(*hub.hub, {0, 0, 0});
    ASSERT_EQ(manager.chunk_count(), 64u);  // all unit leaves of the root
    std::vector<std::uint64_t> ids;
    for (const ChunkKey& k : manager.wanted()) {
        ids.push_back(id_of(k));
    }
    EXPECT_FALSE(manager.all_ready());
    mark_all_ready(manager, ids);
    EXPECT_TRUE(manager.all_ready());
    EXPECT_EQ(manager.visible_ids({ids.begin(), ids.end()}).size(), 64u);

    const std::array<float, 3> far{100, 0, 0};
    // From this far the root alone is wanted and the leaves are stale. They stay until the root
    // can be shown in their place, or the surface would have a hole.
    EXPECT_TRUE(manager.update(*hub.hub, far).empty()) << "the root is not ready yet";
    const ChunkKey root{-2, -2, -2, 4};
    ASSERT_EQ(manager.wanted(), ChunkKeySet{root});
    EXPECT_FALSE(manager.all_ready());
    // The root covers this leaf but is itself wanted, so it does not count here.
    EXPECT_FALSE(manager.has_unwanted_ancestor(ids[0]));
    mark_all_ready(manager, {id_of(root)});
    const auto released = manager.update(*hub.hub, far);
    ASSERT_EQ(released.size(), 5u);
    for (std::uint64_t id : released) {
        EXPECT_EQ(manager.entry_by_id(id), nullptr);
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end());
    }
    std::size_t total = released.size();
    // 59 leaves remain and go 5 at a time, which takes 12 updates; the limit of 20 ends the loop
    // if releases stall.
    for (int i = 0; i < 20 && manager.chunk_count() > 1; ++i) {
        total += manager.update(*hub.hub, far).size();
    }
    EXPECT_EQ(total, 64u);
    EXPECT_TRUE(manager.all_ready());
}

TEST_F(ChunkManagerTest, ReleasesComeFarthestFirst) {
    ChunkManagerSettings s;
    s.levels = 3;
    s.max_releases = 64;
    s.view_distance = 3.0f;
    ASSERT_EQ(manager.configure(s), std::nullopt);
    manager.update(*hub.hub, {0, 0, 0});
    manager.update(*hub.hub, {0, 0, 0});
    ASSERT_EQ(manager.chunk_count(), 64u);
    // The keys are saved now because the next update empties the wanted set, and a hashed id
    // cannot be turned back into a position.
    std::unordered_map<std::uint64_t, ChunkKey> key_of;
    for (const ChunkKey& k : manager.wanted()) {
        key_of[id_of(k)] = k;
    }
    // Beyond 1.1 times the view distance nothing is wanted and everything goes at once.
    const std::array<float, 3> away{20, 0, 0};
    // With nothing wanted there is no ancestor to wait for, and the release limit of 64 covers the
    // whole set, so one call shows the full order.
    const auto released = manager.update(*hub.hub, away);
    EXPECT_TRUE(manager.wanted().empty());
    ASSERT_EQ(released.size(), 64u);
    for (std::size_t i = 1; i < released.size(); ++i) {
        EXPECT_GE(chunk_distance_sq(key_of.at(released[i - 1]), away),
                  chunk_distance_sq(key_of.at(released[i]), away));
    }
    EXPECT_EQ(manager.chunk_count(), 0u);
}

TEST_F(ChunkManagerTest, InvalidationQueuesUrgentRemeshesAndClearKeepsTheBurst) {
    small_world();
    drain(hub.render);
    std::vector<std::uint64_t> ids;
    for (const ChunkKey& k : manager.wanted()) {
        ids.push_back(id_of(k));
    }
    mark_all_ready(manager, ids);
    manager.update(*hub.hub, {1.5f, 1.5f, 1.5f});
    EXPECT_TRUE(dispatched_ids(drain(hub.render)).empty()) << "ready chunks are not remeshed";

    // Unit chunks within 3 cells of (0.5, 0.5, 0.5): all eight leaves; the size-2 ones are
    // above the size limit.
    manager.invalidate_region({0.5f, 0.5f, 0.5f}, 0, 1);
    EXPECT_EQ(manager.queue().size(), 8u);
    manager.update(*hub.hub, {1.5f, 1.5f, 1.5f});
    std::size_t urgent = 0;
    for (const auto& m : drain(hub.render)) {
        if (const auto* d = std::get_if<DispatchSurfaceNet>(&m->value)) {
            urgent += d->priority;
        }
    }
    EXPECT_EQ(urgent, 8u);

    auto cleared = manager.clear();
    std::sort(cleared.begin(), cleared.end());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(cleared, ids);
    EXPECT_EQ(manager.chunk_count(), 0u);
    // The invalidation set the burst to 96 and the one update since then left 32, which clearing
    // does not reset.
    EXPECT_EQ(manager.burst(), 32u);
    EXPECT_TRUE(manager.queue().empty() && manager.wanted().empty());
}

TEST_F(ChunkManagerTest, PoisonedRecordsAreNotReadyAndStopAnUpdate) {
    small_world();
    const auto job = manager.entry_by_id(id_of({0, 0, 0, 1}));
    mark_all_ready(manager, {id_of({0, 0, 0, 1})});
    EXPECT_TRUE(manager.is_ready({0, 0, 0, 1}));
    // Leaves the record's lock poisoned, as a holder that failed midway would. The readiness
    // checks then answer no instead of throwing.
    korvel_test::poison(*job);
    EXPECT_FALSE(manager.is_ready({0, 0, 0, 1}));
    EXPECT_FALSE(manager.all_ready());
    // The poisoned record's id is missing from the result: 15 chunks less one.
    EXPECT_EQ(manager.clear().size(), 14u);

    small_world();
    korvel_test::poison(*manager.entry_by_id(id_of({0, 0, 0, 1})));
    // Unlike the readiness checks, invalidation does not pass over the poisoned record but raises
    // a panic.
    EXPECT_THROW(manager.invalidate_region({0.5f, 0.5f, 0.5f}, 0, 1), util::Panic);
}

}  // namespace
}  // namespace core::base
