/*
 * Checks the record that describes one chunk to the renderer, and the hash that names it. A
 * chunk's id comes from its position and size. Its parameter block is worked out from the job's
 * fields, with a margin that follows the neighbours' scales, and dispatching sends that block as a
 * message to a test hub, whose receiving end the tests drain and inspect.
 */
#include "base/chunk_manager/chunk_job.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "base/chunk_manager/chunk_cache_key.h"
#include "engine/engine_message.h"
#include "support/render_test_hub.h"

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

TEST(Siphash, MatchesTheReferenceVectors) {
    // The published SipHash-2-4 vectors: key 00..0f over the messages 00..(n-1).
    std::vector<std::uint8_t> message(15);
    std::iota(message.begin(), message.end(), std::uint8_t{0});
    // Key bytes 00 to 07 and 08 to 0f, read as little-endian words. The message lengths 0, 15 and
    // 8 cover no data, one full word with a 7-byte tail, and a full word with no tail.
    const std::uint64_t k0 = 0x0706050403020100ull;
    const std::uint64_t k1 = 0x0f0e0d0c0b0a0908ull;
    EXPECT_EQ(siphash(2, 4, k0, k1, {}), 0x726fdb47dd0e0e31ull);
    EXPECT_EQ(siphash(2, 4, k0, k1, message), 0xa129ca6149be45e5ull);
    EXPECT_EQ(siphash(2, 4, k0, k1, std::span(message).first(8)), 0x93f5f5799a932462ull);
}

TEST(ChunkCacheKey, HashesTheTruncatedCornerSumsAndSize) {
    // Adding comes before truncating: in the second case 0.5 + 1.9 = 2.4 becomes 2, where
    // truncating first would give 0 + 1 = 1. The size 4.7 becomes 4.
    struct Case {
        std::array<float, 3> origin;
        std::array<float, 3> corner;
        float size;
        std::uint64_t id;
    };
    // SipHash-1-3, zero keys, over the four little-endian i32 (x, y, z, size).
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, 1, 12929362390338350799ull},
        {{0.5f, 2, 0}, {1.9f, 0, 3}, 4.7f, 4440165694990475533ull},
        {{-1, 0, 5}, {0, std::nanf(""), 0}, 64, 11564009127159800450ull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chunk_cache_key(c.origin, c.corner, c.size), c.id) << c.size;
    }
    EXPECT_EQ(chunk_cache_key({1, 0, 0}, {2, 0, 0}, 8), chunk_cache_key({0, 0, 0}, {3, 0, 0}, 8));
    EXPECT_NE(chunk_cache_key({0, 0, 0}, {3, 0, 0}, 8), chunk_cache_key({0, 0, 0}, {3, 0, 0}, 16));
}

TEST(ChunkJob, MarginFollowsTheCoarsestNeighbour) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float scale;  // of one neighbour, in cells of this chunk
        float margin;
    };
    // Above a scale of 1 the margin is the scale rounded up plus one, kept to 8 at most: 2.01
    // gives 3 + 1 = 4. Neighbours no coarser than this chunk leave it at 1, as does NaN.
    const Case cases[] = {{0, 1}, {1, 1}, {0.5f, 1}, {1.5f, 3}, {2, 3},   {2.01f, 4},
                          {4, 5}, {6, 7}, {7, 8},    {100, 8},  {inf, 8}, {nan, 1}};
    for (const Case& c : cases) {
        ChunkJob job = ChunkJob::make(1, nullptr, 16, 500, 32, 2, {0, 0, 0}, {0, 0, 0}, 0);
        // Stored scales use the same unit as the cell size, which is 2 here, hence the factor.
        job.neighbor_scales[7] = c.scale * 2;
        const vulkan::ChunkParams p = job.params();
        EXPECT_EQ(p.config[1], c.margin) << c.scale;
        EXPECT_EQ(p.config[3], 2 * c.margin + 16 + 1) << c.scale;
    }
}

TEST(ChunkJob, ParamsBytesLayTheBlockOutForTheShaders) {
    ChunkJob job = ChunkJob::make(9, nullptr, 8, 46656, 16, 2, {1, 2, 3}, {10, 20, 30}, 7);
    job.neighbor_scales[21] = 4;
    job.neighbor_scales[0] = 1;
    job.detail = {5.5f, -6.5f};
    const auto bytes = job.params_bytes();
    ASSERT_EQ(bytes.size(), 144u);
    const auto at = [&](std::size_t offset) {
        float v;
        std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    };
    // The largest scale is 4, twice the cell size of 2, so the margin is 3 and the value at offset
    // 12 is 2 * 3 + 8 + 1 = 15. Scales start at offset 32: number 21 is at 32 + 84, and the last,
    // number 25, at 132.
    const std::pair<std::size_t, float> expected[] = {
        {0, 46656}, {4, 3},  {8, 2},       {12, 15}, {16, 11},    {20, 22},    {24, 33},
        {28, 7},    {32, 1}, {32 + 84, 4}, {132, 0}, {136, 5.5f}, {140, -6.5f}};
    for (const auto& [offset, value] : expected) {
        EXPECT_EQ(at(offset), value) << offset;
    }
    EXPECT_EQ(job.id, chunk_cache_key({1, 2, 3}, {10, 20, 30}, 16));
    EXPECT_TRUE(job.pending);
    EXPECT_FALSE(job.ready || job.remesh || job.variant_registered);
}

TEST(ChunkJob, DispatchRegistersItsOwnVariantOnceAndCarriesUrgencyOnce) {
    korvel_test::RenderTestHub hub;
    auto spirv = std::make_shared<const std::vector<std::uint8_t>>(4, std::uint8_t{3});
    for (const bool own_variant : {false, true}) {
        ChunkJob job = ChunkJob::make(42, own_variant ? spirv : nullptr, 4, 1, 4, 1, {}, {}, 0);
        job.neighbor_scales[3] = 2;
        job.neighbor_scales[4] = std::numeric_limits<float>::quiet_NaN();
        job.remesh = true;
        job.dispatch(*hub.hub);
        job.dispatch(*hub.hub);
        const auto sent = drain(hub.render);
        // Both calls send a dispatch. A job with its own shader code also sends a registration, on
        // the first call and ahead of the dispatch that refers to key 42.
        ASSERT_EQ(sent.size(), own_variant ? 3u : 2u);
        std::size_t next = 0;
        if (own_variant) {
            const auto* reg = std::get_if<RegisterHermiteVariant>(&sent[next++]->value);
            ASSERT_NE(reg, nullptr);
            EXPECT_EQ(reg->spirv, spirv);
            EXPECT_EQ(reg->key, 42u);
        }
        // The first dispatch uses up the remesh flag, so the second goes out without priority.
        for (const bool urgent : {true, false}) {
            const auto* d = std::get_if<DispatchSurfaceNet>(&sent[next++]->value);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->params, job.params_bytes());
            EXPECT_EQ(d->object_id, job.id);
            EXPECT_EQ(d->variant_key, 42u);
            EXPECT_EQ(d->priority, urgent);
        }
        // The NaN scale is passed over when the largest is taken.
        EXPECT_EQ(job.dispatched_max_scale, 2.0f);
        EXPECT_FALSE(job.remesh);
    }
}

}  // namespace
}  // namespace core::base
