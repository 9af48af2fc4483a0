/*
 * Checks hair generation from a body's distance field to the triangle chunks that are drawn. The
 * HairGen tests run the whole path and compare the counts in the chunks with the log line, while
 * the HairMesh tests pass hand-made straight strands to build_hair_chunks, so positions, colours
 * and indices can be worked out by hand. Both rely on the same layout: a strand of n points has 3n
 * vertices and 18(n - 1) indices, and it stays whole within one chunk.
 */
#include "base/hair_gen/hair_gen.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/hair_gen/hair_mesh.h"
#include "base/hair_gen/hair_params.h"
#include "support/body_test_features.h"
#include "support/log_capture.h"

namespace {

using core::base::HairChunk;
using core::base::HairStrand;

// Vertices are compared byte by byte, so the result has to repeat to the last bit and not merely
// within a tolerance. The sizes are compared first, which keeps memcmp inside both arrays.
bool same_chunks(const std::vector<HairChunk>& a, const std::vector<HairChunk>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].indices != b[i].indices || a[i].vertices.size() != b[i].vertices.size() ||
            std::memcmp(a[i].vertices.data(), b[i].vertices.data(),
                        a[i].vertices.size() * sizeof(core::base::HairVertex)) != 0) {
            return false;
        }
    }
    return true;
}

// The strand runs down from y = 1 in steps of 0.01, at z = 0.1 and with constant width, which
// makes its tangent exactly known.
HairStrand straight_strand(std::size_t points) {
    HairStrand s;
    for (std::size_t k = 0; k < points; ++k) {
        s.points.emplace_back(0.0f, 1.0f - 0.01f * static_cast<float>(k), 0.1f);
        s.widths.push_back(0.002f);
    }
    s.colour = glm::vec3(0.2f, 0.4f, 0.8f);
    return s;
}

TEST(HairGen, AHeadGrowsTheSameHairEveryTime) {
    const glm::vec3 head(0.0f, 1.6f, 0.0f);
    korvel_test::TestFeature ball;
    // The ball is centred 0.015 above and 0.075 behind the head position, where the generator
    // takes the head centre to be.
    ball.centre = glm::vec3(0.0f, 1.615f, -0.075f);
    ball.size = glm::vec3(0.1f);
    const core::base::BodySdf body(
        korvel_test::feature_list({ball}, ball.centre - 0.1f, ball.centre + 0.1f));

    for (bool long_style : {false, true}) {
        SCOPED_TRACE(long_style);
        // The capture has to exist before generate_hair runs, or the summary line checked below
        // would be missed.
        korvel_test::TargetLogCapture log("core::base::hair_gen");
        const std::vector<HairChunk> chunks = core::base::generate_hair(body, head, long_style);
        // Long strands have 18 segments and short ones 5, each with one point more. That is 57 or
        // 18 vertices and 324 or 90 indices per strand.
        const std::size_t points = long_style ? 19 : 6;
        ASSERT_FALSE(chunks.empty());
        std::size_t strands = 0;
        for (const HairChunk& chunk : chunks) {
            ASSERT_EQ(chunk.vertices.size() % (3 * points), 0u);
            ASSERT_LE(chunk.vertices.size(), core::base::kHairChunkMaxVertices);
            const std::size_t in_chunk = chunk.vertices.size() / (3 * points);
            EXPECT_EQ(chunk.indices.size(), in_chunk * 18 * (points - 1));
            for (std::uint32_t index : chunk.indices) {
                ASSERT_LT(index, chunk.vertices.size());
            }
            strands += in_chunk;
        }
        // Only the upper part of the spiral finds its way past the hairline.
        EXPECT_GT(strands, 1000u);
        EXPECT_LT(strands, long_style ? 56'000u : 70'000u);
        EXPECT_TRUE(log.contains("hair strands " + std::to_string(strands) + " chunks " +
                                 std::to_string(chunks.size())));
        EXPECT_TRUE(same_chunks(core::base::generate_hair(body, head, long_style), chunks));
    }
}

TEST(HairGen, NoBodyGrowsNoHair) {
    korvel_test::TargetLogCapture log("core::base::hair_gen");
    const core::base::BodySdf body(
        korvel_test::feature_list({}, glm::vec3(-1.0f), glm::vec3(3.0f)));
    // An empty body is an ordinary input: it yields no chunks, and the summary is still logged
    // with zeros.
    EXPECT_TRUE(core::base::generate_hair(body, glm::vec3(0.0f, 1.6f, 0.0f), false).empty());
    EXPECT_TRUE(log.contains("hair strands 0 chunks 0"));
}

TEST(HairMesh, EachPointGivesThreeVerticesAndEachSegmentSixTriangles) {
    const HairStrand strand = straight_strand(3);
    const glm::vec3 centre(0.0f, 1.0f, 0.0f);
    const std::vector<HairChunk> chunks = core::base::build_hair_chunks({&strand, 1}, centre);
    ASSERT_EQ(chunks.size(), 1u);
    const HairChunk& c = chunks.front();
    ASSERT_EQ(c.vertices.size(), 9u);
    // Point k owns vertices 3k to 3k + 2. Each of the tube's three sides takes two triangles
    // between neighbouring rings, and the last side wraps from corner 2 back to corner 0.
    const std::vector<std::uint32_t> first_segment = {0, 1, 3, 1, 4, 3, 1, 2, 4,
                                                      2, 5, 4, 2, 0, 5, 0, 3, 5};
    ASSERT_EQ(c.indices.size(), 36u);
    EXPECT_EQ(std::vector<std::uint32_t>(c.indices.begin(), c.indices.begin() + 18), first_segment);
    // The second segment starts at vertex 3, so it shares the middle ring with the first.
    EXPECT_EQ(c.indices[18], 3u);

    for (std::size_t k = 0; k < 3; ++k) {
        const glm::vec3 p = strand.points[k];
        // The shade rises from root to tip: 0.55, then 0.55 + 0.45 * sqrt(0.5) = 0.868, then 1.
        // The blue channel of 0.8 becomes 0.44, 0.695 and 0.8.
        const float f = 0.55f + 0.45f * std::sqrt(static_cast<float>(k) / 2.0f);
        for (std::size_t v = 0; v < 3; ++v) {
            const core::base::HairVertex& vertex = c.vertices[3 * k + v];
            SCOPED_TRACE(3 * k + v);
            EXPECT_EQ(vertex.position[3], 1.0f);
            EXPECT_EQ(vertex.tangent[3], 0.0f);
            EXPECT_EQ(vertex.colour[3], 0.5f);
            // The strand runs straight down.
            EXPECT_FLOAT_EQ(vertex.tangent[1], -1.0f);
            EXPECT_FLOAT_EQ(vertex.colour[2], f * 0.8f);
            // The tube's corners lie within one width of the point, across the strand.
            const glm::vec3 corner(vertex.position[0], vertex.position[1], vertex.position[2]);
            EXPECT_FLOAT_EQ(corner.y, p.y);
            EXPECT_LT(glm::length(corner - p), 0.002f);
            // The lower bound, a quarter of the width, catches a tube collapsed onto its centre
            // line.
            EXPECT_GT(glm::length(corner - p), 0.0005f);
        }
    }
}

TEST(HairMesh, AStrandNeverSpansTwoChunks) {
    struct Case {
        std::size_t points;
        std::size_t per_chunk;
    };
    // These counts are the fullest chunks: 8,421 strands of 57 vertices make 479,997 and one more
    // would make 480,054, while 26,666 strands of 18 make 479,988 and one more 480,006.
    for (const Case& c : {Case{19, 8'421}, Case{6, 26'666}}) {
        SCOPED_TRACE(c.points);
        const std::vector<HairStrand> strands(c.per_chunk + 1, straight_strand(c.points));
        const std::vector<HairChunk> chunks =
            core::base::build_hair_chunks(strands, glm::vec3(0.0f, 1.0f, 0.0f));
        ASSERT_EQ(chunks.size(), 2u);
        EXPECT_EQ(chunks[0].vertices.size(), 3 * c.points * c.per_chunk);
        EXPECT_LE(chunks[0].vertices.size(), core::base::kHairChunkMaxVertices);
        EXPECT_EQ(chunks[1].vertices.size(), 3 * c.points);
        // Indices count from each chunk's own first vertex.
        EXPECT_EQ(chunks[1].indices.front(), 0u);
        // One strand is left over, so its highest index is 56 for 19 points or 17 for 6.
        EXPECT_EQ(*std::max_element(chunks[1].indices.begin(), chunks[1].indices.end()),
                  3 * c.points - 1);
    }
    // No strands give no chunk at all, not one empty chunk.
    EXPECT_TRUE(core::base::build_hair_chunks({}, glm::vec3(0.0f)).empty());
}

}  // namespace
