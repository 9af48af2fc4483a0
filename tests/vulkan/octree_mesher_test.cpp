/*
 * Checks the CPU side of octree meshing: the header sent to the GPU, the list of dispatches, and
 * the handling of what comes back. The header and step list are prepared before the run;
 * afterwards the counts are checked against capacities and cut to the buffers, and the triangles
 * are turned and filtered. These are plain functions over word arrays, so each stage is tested
 * alone with made-up GPU results.
 */
#include "vulkan/octree_mesher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

namespace core::vulkan {
namespace {

TEST(OctreeHeader, CutsOrPadsTheWordsAndKeepsTheHostsCapacities) {
    // 600 words exceed the header's 512, and the value 7 makes it visible which words are
    // overwritten.
    std::vector<std::uint32_t> long_words(600, 7);
    const auto cut = octree_header(long_words, false);
    EXPECT_EQ(cut[0], 7u);
    EXPECT_EQ(cut[511], 7u);
    // Words 18 to 20 are replaced by the host's own capacities whatever the input said; the flag
    // lowers word 19 from 3,000,000 to 400,000.
    EXPECT_EQ(cut[18], 9'000'000u);
    EXPECT_EQ(cut[19], 3'000'000u);
    EXPECT_EQ(cut[20], 8'388'608u);
    const std::vector<std::uint32_t> short_words{1, 2, 3};
    const auto padded = octree_header(short_words, true);
    EXPECT_EQ(padded[2], 3u);
    EXPECT_EQ(padded[3], 0u);
    EXPECT_EQ(padded[19], 400'000u);
    EXPECT_EQ(padded[511], 0u);
}

TEST(OctreeLevels, NegativeCountsAsNoneAndAboveTwelveIsRefused) {
    const std::pair<std::int32_t, bool> valid[] = {{-5, true}, {0, true}, {12, true}, {13, false}};
    for (const auto& [levels, ok] : valid) {
        EXPECT_EQ(octree_levels_valid(levels), ok) << levels;
    }
    // Negative levels become 0 before the value turns unsigned; -5 would otherwise be a huge
    // count.
    EXPECT_EQ(octree_level_count(-5), 0u);
    EXPECT_EQ(octree_level_count(12), 12u);
}

TEST(OctreeBuildSteps, FollowTheFixedSequence) {
    using P = OctreeStep::Pipeline;
    for (const bool direct : {false, true}) {
        for (const std::uint32_t levels : {0u, 3u}) {
            // 11, 22 and 999 are distinct markers, so a swapped argument shows up in the push
            // words below.
            const auto steps = octree_build_steps(levels, 8.0f, 11, 22, direct, true, 999);
            // Each level adds two steps and the direct variant one: 3 levels with direct give 1 +
            // 6 + 18 + 3 + 1 + 1 + 1 = 31, and 0 levels without it give 24.
            ASSERT_EQ(steps.size(), 1 + 2 * levels + 18 + 3 + 1 + (direct ? 1 : 0) + 1);
            EXPECT_EQ(steps[0].push, (OctreePush{0, 0, 0, 0}));
            // A level is a refine step followed by its companion. The size halves from 8 to 4 to 2
            // and travels as raw float bits, because push words are integers; i & 1 alternates 0,
            // 1, 0.
            for (std::uint32_t i = 0; i < levels; ++i) {
                const OctreeStep& refine = steps[1 + 2 * i];
                EXPECT_EQ(refine.push,
                          (OctreePush{1, i & 1, std::bit_cast<std::uint32_t>(8.0f / (1 << i)), 0}));
                EXPECT_EQ(refine.indirect_offset, 0);
                EXPECT_EQ(steps[2 + 2 * i].push, (OctreePush{2, i, 0, 0}));
            }
            // Index of the first step after the level loop: 1 for no levels, 7 for three. Later
            // positions are counted from here, so they hold for both level counts.
            const std::size_t passes = 1 + 2 * levels;
            EXPECT_TRUE(steps[passes].split_before);
            EXPECT_EQ(steps[passes + 1].push[0], 3u);
            EXPECT_EQ(steps[passes + 2].push[0], 4u);
            EXPECT_EQ(steps[passes + 19].push, (OctreePush{6, 0, 0, 0}));
            EXPECT_EQ(steps[passes + 20].push, (OctreePush{2, 0, 0, 2}));
            const OctreeStep& vertex = steps[passes + 21];
            EXPECT_EQ(vertex.pipeline, P::Vertex);
            EXPECT_EQ(vertex.push, (OctreePush{0, 22, 1, 11}));
            EXPECT_TRUE(vertex.split_before);
            EXPECT_EQ(vertex.indirect_offset, 24);
            if (direct) {
                EXPECT_EQ(steps[passes + 22].push, (OctreePush{7, 0, 0, 1}));
            }
            // Taken from the back because the optional direct step shifts its index by one.
            const OctreeStep& ring = steps.back();
            EXPECT_EQ(ring.pipeline, P::Ring);
            EXPECT_EQ(ring.push, (OctreePush{0, std::bit_cast<std::uint32_t>(1.0f), 999, 1}));
            EXPECT_EQ(ring.indirect_offset, 36);
            EXPECT_TRUE(ring.split_before);
            // Counting the splits catches an extra one on a step that is not checked singly; the
            // three are the first step after the levels, the vertex step and the ring step.
            EXPECT_EQ(std::count_if(steps.begin(), steps.end(),
                                    [](const OctreeStep& s) { return s.split_before; }),
                      3);
        }
    }
}

TEST(OctreeCapacity, ReportsNodesSlotsAndListsRunningOut) {
    const auto base = octree_header({}, false);
    EXPECT_FALSE(octree_capacity_exceeded(base));
    struct Case {
        std::uint32_t word, value;
        bool exceeded;
    };
    // The limits differ at the edge: words 0 and 496 count as exceeded on reaching their capacity,
    // word 3 only beyond it, so exactly 3,000,000 still passes.
    const Case cases[] = {{0, 8'999'999, false}, {0, 9'000'000, true},    {3, 3'000'000, false},
                          {3, 3'000'001, true},  {507, 8'388'607, false}, {496, 8'388'608, true}};
    for (const Case& c : cases) {
        auto h = base;
        h[c.word] = c.value;
        EXPECT_EQ(octree_capacity_exceeded(h), c.exceeded) << c.word << " " << c.value;
    }
}

TEST(OctreeReadCounts, CutsTheGpuCountsToTheBuffers) {
    struct Case {
        std::uint32_t c0;
        std::optional<std::uint32_t> c1;
        std::uint32_t c2;
        std::uint32_t capacity;
        std::uint64_t bytes;
        OctreeReadCounts want;
    };
    // The first count gives the indices and the third the vertices. 1200 indices are cut to the
    // capacity of 1000 with a ring warning. A nonzero second count warns even when everything
    // fits, while an absent one does not. A vertex count of 0xFFFFFFFF is cut to 3,000,000 and
    // flagged separately.
    const Case cases[] = {
        {300, 0, 100, 1000, 1600, {100, 300, false, false}},
        {1200, 0, 100, 1000, 1600, {100, 1000, true, false}},
        {300, 2, 100, 1000, 1600, {100, 300, true, false}},
        {300, std::nullopt, 100, 1000, 1600, {100, 300, false, false}},
        {300, 0, 0xFFFFFFFFu, 1000, 48'000'000, {3'000'000, 300, false, true}},
        {0, 0, 100, 1000, 1600, {100, 0, false, false}},
    };
    for (const Case& c : cases) {
        const auto got = octree_read_counts(c.c0, c.c1, c.c2, c.capacity, c.bytes, c.bytes);
        EXPECT_EQ(got.vertices, c.want.vertices) << c.c0 << " " << c.c2;
        EXPECT_EQ(got.indices, c.want.indices) << c.c0;
        EXPECT_EQ(got.ring_warning, c.want.ring_warning) << c.c0;
        EXPECT_EQ(got.vertices_clamped, c.want.vertices_clamped) << c.c2;
        // Emptiness depends on the indices alone: the last row has 100 vertices and still counts
        // as empty.
        EXPECT_EQ(got.empty(), c.want.indices == 0);
    }
}

OctreeVertex vertex_at(float x, float y, float z, float nz) {
    return {{x, y, z, 1}, {0, 0, nz, 0}, {1, 1, 1, 1}};
}

TEST(OctreeWinding, TurnsTrianglesThatFaceAwayFromTheirNormals) {
    const std::vector<OctreeVertex> v{vertex_at(0, 0, 0, 1), vertex_at(1, 0, 0, 1),
                                      vertex_at(0, 1, 0, 1), vertex_at(0, 0, 1, 0),
                                      vertex_at(1, 0, 1, 0)};
    std::vector<std::uint32_t> indices{0, 1, 2,  // faces +z: kept
                                       0, 2, 1,  // faces -z: swapped
                                       0, 0, 1,  // repeated index: left
                                       0, 2, 9,  // out of range: left
                                       3, 4, 0,  // normals at right angles: left
                                       2, 1};    // the tail takes no part
    // A triangle is turned by swapping its last two indices when its face normal points against
    // its vertex normals. For 0, 2, 1 the cross product is (0, 0, -1) against normals of +z, so it
    // becomes 0, 1, 2. For 3, 4, 0 the face points along y, the dot product is 0, and it stays.
    octree_fix_winding(v, indices);
    EXPECT_EQ(indices,
              (std::vector<std::uint32_t>{0, 1, 2, 0, 1, 2, 0, 0, 1, 0, 2, 9, 3, 4, 0, 2, 1}));
}

// A fan of `triangles` around a centre, its vertices numbered from `first`.
void add_fan(std::vector<std::uint32_t>& indices, std::uint32_t first, std::uint32_t triangles) {
    for (std::uint32_t t = 0; t < triangles; ++t) {
        // Each triangle shares the centre and one rim vertex with the next, so the fan is one
        // connected piece of triangles + 2 vertices.
        indices.insert(indices.end(), {first, first + 1 + t, first + 2 + t});
    }
}

TEST(OctreeFilter, KeepsLargePiecesAndTheLargestOne) {
    struct Case {
        std::vector<std::uint32_t> pieces;
        std::vector<bool> kept;
    };
    // 3,999 triangles are too few to stay beside a larger piece, while 4,500 stay beside 5,000.
    // When all are small the largest survives, and two that tie at 30 both do.
    const Case cases[] = {
        {{4'000, 3'999}, {true, false}},
        {{10, 30, 20}, {false, true, false}},
        {{30, 5, 30}, {true, false, true}},
        {{5'000, 4'500, 7}, {true, true, false}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> indices;
        std::uint32_t next = 0;
        std::vector<std::uint32_t> firsts;
        for (std::uint32_t t : c.pieces) {
            firsts.push_back(next);
            add_fan(indices, next, t);
            // Leaves no shared vertex between fans, otherwise two pieces would join into one.
            next += t + 2;
        }
        // Its first two indices belong to the first piece, so keeping that piece must not bring
        // this triangle back.
        indices.insert(indices.end(), {0, 1, next + 5});  // out of range: always dropped
        const auto kept = octree_filter_components(next, indices);
        std::size_t expected = 0;
        for (std::size_t p = 0; p < c.pieces.size(); ++p) {
            // The fan's centre is in all of its triangles, so finding it tells whether the piece
            // survived; the total size below then rules out a partly kept one.
            const bool present = std::find(kept.begin(), kept.end(), firsts[p]) != kept.end();
            EXPECT_EQ(present, c.kept[p]) << c.pieces[p];
            expected += c.kept[p] ? 3 * c.pieces[p] : 0;
        }
        EXPECT_EQ(kept.size(), expected);
    }
    // Fewer than three indices form no triangle, and the list comes back unchanged.
    const std::vector<std::uint32_t> two{0, 1};
    EXPECT_EQ(octree_filter_components(5, two), two);
}

TEST(OctreeTreeDump, WritesTheCountHeaderAndNodeWords) {
    std::vector<std::uint32_t> header(512, 0);
    header[0] = 2;
    header[63] = 63;
    header[64] = 64;
    std::vector<std::uint32_t> nodes(100, 1);
    std::vector<std::uint32_t> data(20, 2);  // shorter than 16 n: what is there
    const auto dump = octree_tree_dump(header, nodes, data);
    // The parts are the count, 64 header words, 8 words for each of the 2 nodes, and up to 16 data
    // words per node. That would be 32 data words, but just 20 exist, so the dump has 101.
    ASSERT_EQ(dump.size(), 1u + 64 + 16 + 20);
    EXPECT_EQ(dump[0], 2u);
    EXPECT_EQ(dump[64], 63u);
    // Header word 64 is left out: index 64 holds header word 63, and the node words start right
    // after it.
    EXPECT_EQ(dump[65], 1u);
    EXPECT_EQ(dump[81], 2u);
}

}  // namespace
}  // namespace core::vulkan
