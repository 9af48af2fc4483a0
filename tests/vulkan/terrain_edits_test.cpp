/*
 * Checks the store of terrain edits, which keeps carved distances in chunks of 17 samples an axis
 * spaced 16 units apart. apply_sphere creates the chunks in range, lowers their samples and
 * returns the indices of those that changed; chunk_samples and sample_carve read the result back.
 * Samples begin at 8, only go down, and stop at -8. The tests also cover key packing, hash
 * collisions, shared faces, invalid input and a full store.
 */
#include "vulkan/terrain_edits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace core::vulkan {
namespace {

std::uint64_t entry_of(const EditChunkSamples& s) {
    std::uint64_t e = 0;
    std::memcpy(&e, s.entry.data(), sizeof(e));
    return e;
}

float sample_at(const EditChunkSamples& s, int i, int j, int k) {
    // x varies fastest, then y with a stride of 17, then z with 17 * 17 = 289. The last sample,
    // (16, 16, 16), is at 16 + 272 + 4624 = 4912.
    return s.samples[i + 17 * j + 289 * k];
}

TEST(TerrainChunkKey, CoversTheCoordinateRangeAndNothingBeyond) {
    struct Case {
        EditChunkCoord c;
        std::optional<std::uint32_t> key;
    };
    // Each coordinate is shifted by 512 into ten bits, x highest: (-1, 0, 1) becomes 511, 512,
    // 513. The smallest int needs a real range check, because its low ten bits after the shift
    // equal those of coordinate 0.
    const Case cases[] = {
        {{-512, -512, -512}, 0u},
        {{511, 511, 511}, 0x3FFFFFFFu},
        {{0, 0, 0}, 512u << 20 | 512u << 10 | 512u},
        {{-1, 0, 1}, 511u << 20 | 512u << 10 | 513u},
        {{512, 0, 0}, std::nullopt},
        {{0, -513, 0}, std::nullopt},
        {{0, 0, std::numeric_limits<std::int32_t>::min()}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terrain_chunk_key(c.c), c.key) << c.c.x << " " << c.c.y << " " << c.c.z;
    }
}

TEST(TerrainEdits, SphereCarvesWithinItsReachOnlyAndOnce) {
    TerrainEdits edits;
    EXPECT_FALSE(edits.has_edits());
    const std::array<float, 3> q{8.0f, 8.0f, 8.0f};
    const float r = 2.0f;
    EXPECT_EQ(edits.apply_sphere(q, r), std::vector<std::uint32_t>{0});
    EXPECT_TRUE(edits.has_edits());
    EXPECT_EQ(edits.chunk_indices(), std::vector<std::uint32_t>{0});

    const auto chunk = edits.chunk_samples(0);
    ASSERT_TRUE(chunk);
    const std::uint32_t key = *terrain_chunk_key({0, 0, 0});
    EXPECT_EQ(chunk->table_slot, edit_table_hash(key));
    // Storing the key plus one keeps the entry non-zero even for key 0.
    EXPECT_EQ(entry_of(*chunk), std::uint64_t{key + 1});
    // For radius 2 the reach is 4.1. Samples beyond it must be exactly 8, while those inside
    // follow distance minus radius, within 0.296 for the noise.
    const float reach = 1.3f * r + 1.5f;
    for (int k = 0; k < 17; ++k) {
        for (int j = 0; j < 17; ++j) {
            for (int i = 0; i < 17; ++i) {
                const float dist = std::hypot(i - 8.0f, j - 8.0f, k - 8.0f);
                const float v = sample_at(*chunk, i, j, k);
                if (dist > reach) {
                    ASSERT_EQ(v, 8.0f) << i << " " << j << " " << k;
                } else {
                    // The noise scales the radius by 1 + 0.072 t with |t| <= 2.05.
                    ASSERT_NEAR(v, dist - r, 0.148f * r) << i << " " << j << " " << k;
                }
            }
        }
    }
    // The same sphere again lowers nothing, so no chunk is reported and the samples stay
    // identical.
    EXPECT_TRUE(edits.apply_sphere(q, r).empty());
    EXPECT_EQ(edits.chunk_samples(0)->samples, chunk->samples);
    EXPECT_FALSE(edits.chunk_samples(1));
}

TEST(TerrainEdits, ChunksInRangeButOutOfReachAreCreatedUntouched) {
    TerrainEdits edits;
    // Reach 1.5 around (1, 1, 1) spans chunks -1 and 0 on each axis; the nearest sample of
    // chunk (-1, -1, -1) is the origin, sqrt(3) away.
    const auto changed = edits.apply_sphere({1.0f, 1.0f, 1.0f}, 0.0f);
    EXPECT_EQ(edits.chunk_indices().size(), 8u);
    // Chunk 0 is stored but not reported. The other seven have a sample in reach; chunk (0, -1,
    // -1), for example, holds (1, 0, 0), sqrt(2) from the centre and so within 1.5.
    EXPECT_EQ(changed, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7}));
    const auto first = edits.chunk_samples(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->table_slot, edit_table_hash(*terrain_chunk_key({-1, -1, -1})));
    EXPECT_TRUE(std::all_of(first->samples.begin(), first->samples.end(),
                            [](float v) { return v == 8.0f; }));
}

TEST(TerrainEdits, SharedFaceSamplesAgreeAndInterpolationUsesTheUpperChunk) {
    TerrainEdits edits;
    EXPECT_EQ(edits.apply_sphere({16.0f, 8.0f, 8.0f}, 3.0f), (std::vector<std::uint32_t>{0, 1}));
    const auto lower = *edits.chunk_samples(0);
    const auto upper = *edits.chunk_samples(1);
    for (int k = 0; k < 17; ++k) {
        for (int j = 0; j < 17; ++j) {
            // Sample 16 of one chunk and sample 0 of the next are the same world point, so they
            // must match exactly or the surface would crack at the border.
            ASSERT_EQ(sample_at(lower, 16, j, k), sample_at(upper, 0, j, k));
        }
    }
    EXPECT_EQ(edits.sample_carve({16.0f, 8.0f, 8.0f}), sample_at(upper, 0, 8, 8));
    EXPECT_FLOAT_EQ(edits.sample_carve({15.5f, 8.0f, 8.0f}),
                    0.5f * (sample_at(lower, 15, 8, 8) + sample_at(lower, 16, 8, 8)));
    // The position is a quarter of the way from x = 12 to 13 and halfway from y = 8 to 9, hence
    // the weights 0.75, 0.25 and 0.5. z falls on a sample and needs no blending.
    EXPECT_FLOAT_EQ(
        edits.sample_carve({12.25f, 8.5f, 8.0f}),
        0.5f * (0.75f * sample_at(lower, 12, 8, 8) + 0.25f * sample_at(lower, 13, 8, 8)) +
            0.5f * (0.75f * sample_at(lower, 12, 9, 8) + 0.25f * sample_at(lower, 13, 9, 8)));
    EXPECT_EQ(edits.sample_carve({40.0f, 8.0f, 8.0f}), 8.0f);
    EXPECT_EQ(edits.sample_carve({std::nanf(""), 8.0f, 8.0f}), 8.0f);
}

TEST(TerrainEdits, CollidingKeysTakeTheNextFreeEntry) {
    const std::uint32_t home = edit_table_hash(*terrain_chunk_key({0, 0, 0}));
    std::optional<EditChunkCoord> other;
    // Looks for another chunk whose key hashes to the same table entry; the test cannot go on
    // without one.
    for (int x = 1; x < 512 && !other; ++x) {
        for (int y = 0; y < 64 && !other; ++y) {
            if (edit_table_hash(*terrain_chunk_key({x, y, 0})) == home) {
                other = EditChunkCoord{x, y, 0};
            }
        }
    }
    ASSERT_TRUE(other);
    TerrainEdits edits;
    edits.apply_sphere({8.0f, 8.0f, 8.0f}, 1.0f);
    // Aims at the middle of the other chunk. With radius 1 the reach is 2.8, so each sphere stores
    // one chunk and the entry after home is still free.
    edits.apply_sphere({16.0f * other->x + 8, 16.0f * other->y + 8, 8.0f}, 1.0f);
    EXPECT_EQ(edits.chunk_samples(0)->table_slot, home);
    EXPECT_EQ(edits.chunk_samples(1)->table_slot, (home + 1) % kEditTableEntries);
}

TEST(TerrainEdits, InvalidInputChangesNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::array<float, 3> centre;
        float radius;
    };
    const Case cases[] = {
        {{nan, 0, 0}, 1}, {{0, inf, 0}, 1}, {{0, 0, 0}, -1}, {{0, 0, 0}, inf}, {{0, 0, 0}, nan},
    };
    TerrainEdits edits;
    for (const Case& c : cases) {
        EXPECT_TRUE(edits.apply_sphere(c.centre, c.radius).empty());
    }
    EXPECT_FALSE(edits.has_edits());
    EXPECT_TRUE(edits.chunk_indices().empty());
}

TEST(TerrainEdits, TheStoreStopsAtItsChunkLimitAndStillLowersStoredChunks) {
    TerrainEdits edits;
    edits.apply_sphere({0.0f, 0.0f, 0.0f}, 100.0f);  // 18^3 chunks in range
    ASSERT_EQ(edits.chunk_indices().size(), kEditChunkLimit);
    // Collects the chunks that still have a sample above the floor of -8. Only these can be
    // lowered by the huge sphere below, so they are the ones it must report.
    std::vector<std::uint32_t> not_yet_solid;
    for (std::uint32_t n : edits.chunk_indices()) {
        const auto s = edits.chunk_samples(n)->samples;
        if (std::any_of(s.begin(), s.end(), [](float v) { return v > -8.0f; })) {
            not_yet_solid.push_back(n);
        }
    }
    EXPECT_TRUE(edits.chunk_samples(kEditChunkLimit - 1));
    EXPECT_FALSE(edits.chunk_samples(kEditChunkLimit));
    // This sphere lies near chunk 250 on x, far from the stored ones at -9 to 8. It would need new
    // chunks, and the full store adds none.
    EXPECT_TRUE(edits.apply_sphere({4000.0f, 0.0f, 0.0f}, 3.0f).empty());
    // A radius covering the whole key range reaches every stored chunk without walking it.
    auto changed = edits.apply_sphere({0.0f, 0.0f, 0.0f}, 1e9f);
    // The expected list follows chunk_indices, so the result is sorted to compare contents and not
    // the order of reporting.
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, not_yet_solid);
    EXPECT_EQ(edits.sample_carve({1.0f, -70.0f, -70.0f}), -8.0f);
    EXPECT_EQ(edits.sample_carve({1.0f, 20.0f, 20.0f}), 8.0f);  // never stored
    EXPECT_EQ(edits.chunk_indices().size(), kEditChunkLimit);
}

}  // namespace
}  // namespace core::vulkan
