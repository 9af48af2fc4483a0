/*
 * Turns feature lists into sections with a lookup grid and compares the two. A section keeps the
 * features with their bound radius filled in, then has eight floats of grid header, a record of
 * three floats per cell, the feature indices the records point to, and last any tail the list had.
 * Slots 6 and 7 of a list, its feature count and stated length, help decide whether it gets a
 * grid; a list that gets none is returned as it came.
 */
#include "base/body_builder/body_feature_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/body_builder/body_feature.h"
#include "support/body_test_features.h"

namespace {

using core::base::body_feature_offset;
using core::base::build_feature_grid;
using korvel_test::feature_list;

// The corners given to the lists here; the grid starts at kLo, and the distance to kHi sets its
// cell counts.
const glm::vec3 kLo(0.0f, 0.0f, -0.02f);
const glm::vec3 kHi(0.1f, 0.3f, 0.02f);

TEST(FeatureGrid, ListsThatGetNoGridComeBackUnchanged) {
    const std::vector<float> full = feature_list(korvel_test::feature_row(65), kLo, kHi);
    std::vector<float> wrong_length = full;
    wrong_length[7] = static_cast<float>(full.size() - 20);
    std::vector<float> length_past_end = full;
    length_past_end[6] = 66.0f;
    length_past_end[7] = static_cast<float>(body_feature_offset(66));
    std::vector<float> fractional_length = full;
    // Cut to an integer this would be the right length, so the fraction itself has to be noticed.
    fractional_length[7] = static_cast<float>(full.size()) + 0.5f;

    struct Case {
        const char* name;
        std::vector<float> list;
        float cell;
    };
    const Case cases[] = {
        {"shorter than a header", {0.0f, 0.0f, 0.0f}, 0.009f},
        {"64 features", feature_list(korvel_test::feature_row(64), kLo, kHi), 0.009f},
        {"list longer than its features",
         [&] {
             std::vector<float> l = full;
             l.push_back(1.0f);
             return l;
         }(),
         0.009f},
        {"stated length not the feature data", wrong_length, 0.009f},
        {"stated length past the end", length_past_end, 0.009f},
        {"fractional stated length", fractional_length, 0.009f},
        {"zero cell", full, 0.0f},
        {"negative cell", full, -0.01f},
        {"infinite cell", full, INFINITY},
        {"NaN cell", full, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(build_feature_grid(c.list, c.cell), c.list);
    }
}

TEST(FeatureGrid, SixtyFiveFeaturesGetBoundsAndCellsThatHoldEveryNearFeature) {
    const float s = 0.009f;
    const std::vector<float> list = feature_list(korvel_test::feature_row(65), kLo, kHi);
    const std::vector<float> section = build_feature_grid(list, s);
    const std::size_t g = body_feature_offset(65);

    ASSERT_GT(section.size(), g + 8);
    EXPECT_EQ(section[7], 0.0f);
    for (std::size_t i = 0; i < 65; ++i) {
        const float bound = section[body_feature_offset(i) + core::base::kFeatureBoundRadius];
        EXPECT_GT(bound, 0.0f) << i;
        EXPECT_EQ(bound, core::base::feature_bound_radius(list, i));
        for (std::size_t field = 0; field < 20; ++field) {
            // The bound radius is worked out by the builder, so it is the one field that may
            // differ from the list.
            if (field != core::base::kFeatureBoundRadius) {
                ASSERT_EQ(section[body_feature_offset(i) + field],
                          list[body_feature_offset(i) + field]);
            }
        }
    }
    const std::uint32_t nx = static_cast<std::uint32_t>(section[g + 4]);
    const std::uint32_t ny = static_cast<std::uint32_t>(section[g + 5]);
    const std::uint32_t nz = static_cast<std::uint32_t>(section[g + 6]);
    EXPECT_EQ(section[g + 0], kLo.x);
    EXPECT_EQ(section[g + 1], kLo.y);
    EXPECT_EQ(section[g + 2], kLo.z);
    EXPECT_EQ(section[g + 3], s);
    // 0.1 / 0.009 is 11.1, rounded up to 12, and one more makes 13; along y it is 34 + 1 = 35.
    EXPECT_EQ(nx, static_cast<std::uint32_t>(std::ceil(0.1 / s)) + 1);
    EXPECT_EQ(ny, static_cast<std::uint32_t>(std::ceil(0.3 / s)) + 1);
    EXPECT_EQ(section[g + 7], static_cast<float>(nx * ny * nz));

    // Every point of a cell that lies inside a feature's bound sphere finds that feature in
    // the cell's list, and the records tile the index area with no gap.
    const std::size_t cells = std::size_t{nx} * ny * nz;
    const std::size_t records = g + 8;
    const std::size_t index_area = records + 3 * cells;
    std::size_t expected_start = 0;
    for (std::size_t cell = 0; cell < cells; ++cell) {
        // A start is split over two floats, the 4096s first: 1 and 904 make 5000. It has to equal
        // the sum of all earlier counts, so an empty cell repeats its start for the next one.
        const std::size_t start = static_cast<std::size_t>(section[records + 3 * cell]) * 4096 +
                                  static_cast<std::size_t>(section[records + 3 * cell + 1]);
        ASSERT_EQ(start, expected_start);
        expected_start += static_cast<std::size_t>(section[records + 3 * cell + 2]);
    }
    ASSERT_EQ(section.size(), index_area + expected_start);

    std::size_t checked = 0;
    for (std::uint32_t ix = 0; ix < nx; ++ix) {
        for (std::uint32_t iy = 0; iy < ny; ++iy) {
            for (std::uint32_t iz = 0; iz < nz; ++iz) {
                // x changes slowest and z fastest; with another order the point below would be
                // checked against a different cell's list.
                const std::size_t cell = (std::size_t{ix} * ny + iy) * nz + iz;
                const std::size_t start =
                    static_cast<std::size_t>(section[records + 3 * cell]) * 4096 +
                    static_cast<std::size_t>(section[records + 3 * cell + 1]);
                const std::size_t count = static_cast<std::size_t>(section[records + 3 * cell + 2]);
                std::vector<bool> listed(65, false);
                for (std::size_t k = 0; k < count; ++k) {
                    listed[static_cast<std::size_t>(section[index_area + start + k])] = true;
                }
                // A corner of the cell, nudged inside.
                const glm::vec3 p = kLo + (glm::vec3(ix, iy, iz) + 0.01f) * s;
                for (std::size_t i = 0; i < 65; ++i) {
                    const float* f = section.data() + body_feature_offset(i);
                    const glm::vec3 c(f[0], f[1], f[2]);
                    const glm::vec3 e = p - c;
                    // Slot 18 is the bound radius. Only one direction is checked: a feature within
                    // reach must be listed, while a listed one out of reach passes.
                    if (std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z) <= f[18]) {
                        ASSERT_TRUE(listed[i]) << "cell " << cell << " feature " << i;
                        ++checked;
                    }
                }
            }
        }
    }
    // Without this the loop could pass by never finding a point inside a sphere.
    EXPECT_GT(checked, 65u);
}

TEST(FeatureGrid, ATailAfterTheFeaturesIsCarriedBehindTheGrid) {
    // The stated length is the end of the 70 features, which makes the three floats added next a
    // tail.
    std::vector<float> list = feature_list(korvel_test::feature_row(70), kLo, kHi,
                                           static_cast<float>(body_feature_offset(70)));
    list.insert(list.end(), {7.0f, 8.0f, 9.0f});
    const std::vector<float> section = build_feature_grid(list, 0.009f);

    const std::size_t tail = static_cast<std::size_t>(section[7]);
    // Slot 7 has moved with the tail. The old offset would now point at the grid header, which
    // took the tail's place.
    ASSERT_EQ(tail, section.size() - 3);
    EXPECT_EQ(section[tail], 7.0f);
    EXPECT_EQ(section[tail + 2], 9.0f);
    EXPECT_GT(tail, body_feature_offset(70) + 8);
}

TEST(FeatureGrid, BoundRadiusPerType) {
    // size (a, b, c) = (0.02, 0.03, 0.01), blend 0.004
    const float a = 0.02f, b = 0.03f, c = 0.01f, k = 0.004f;
    struct Case {
        float type;
        float radius;
    };
    // Type 1 gives 0.03 + 0.02 + 0.004 = 0.054, type 2 about 0.0414 and type 0 gives 0.03 * 1.4 =
    // 0.042. The 1.9 case tells truncating from rounding, as type 2 would give the smaller radius.
    // 300 becomes 255, which gets the same b + k as 6.
    const Case cases[] = {
        {1.0f, 0.03f + a + k},
        {2.0f, std::sqrt(a * a + b * b + c * c) + k},
        {3.0f, std::sqrt(a * a + b * b) + k},
        {4.0f, a + b + k},
        {5.0f, std::sqrt(b * b + a * a) + k},
        {0.0f, b * (k / c + 1.0f)},
        {-3.0f, b * (k / c + 1.0f)},  // clamped to 0
        {6.0f, b + k},
        {300.0f, b + k},        // clamped to 255
        {1.9f, 0.03f + a + k},  // truncated
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.type);
        korvel_test::TestFeature f;
        f.size = glm::vec3(a, b, c);
        f.blend = k;
        f.type = t.type;
        const std::vector<float> list = feature_list({f}, kLo, kHi);
        // Each type has the same 0.0005 on top, so type 0 comes to 0.0425.
        EXPECT_FLOAT_EQ(core::base::feature_bound_radius(list, 0), t.radius + 0.0005f);
    }
}

}  // namespace
