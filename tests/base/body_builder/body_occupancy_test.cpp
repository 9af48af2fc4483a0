/*
 * Checks how a body's occupancy grid is read back from the flat float buffer that the body builder
 * writes, and how boxes are tested against it. The tests build a buffer from one or two point
 * features, pass it to the query and look at the optional grid that comes back. Two of them
 * overwrite chosen floats first, so they depend on the buffer layout: grid numbers at indices 13
 * to 17, then from index 25 a record of three floats per cell.
 */
#include "base/body_builder/body_occupancy.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "base/body_builder/body_builder.h"
#include "support/body_test_features.h"

namespace {

using core::base::body_occupancy_query;

std::vector<float> single_cell_params() {
    korvel_test::TestFeature f;
    f.size = glm::vec3(0.0f);
    f.blend = 0.0f;
    // Radius 0.012 around the origin: a 2 x 2 x 2 grid, all occupied.
    return core::base::build_body_params_plain(
        korvel_test::feature_list({f}, glm::vec3(0.0f), glm::vec3(0.0f)));
}

TEST(BodyOccupancy, BoxesNearAnOccupiedCellTestTrue) {
    // Two points 0.2 apart in y: rows 0, 1 and 12, 13 of a 2 x 14 x 2 grid are occupied.
    korvel_test::TestFeature low;
    low.size = glm::vec3(0.0f);
    low.blend = 0.0f;
    korvel_test::TestFeature high = low;
    high.centre = glm::vec3(0.0f, 0.2f, 0.0f);
    const auto grid = body_occupancy_query(core::base::build_body_params_plain(
        korvel_test::feature_list({low, high}, glm::vec3(0.0f), glm::vec3(0.0f))));
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->y, 14u);
    const glm::vec3 o = grid->origin;
    const float c = grid->cell_size;
    // y0 and y1 count cells upward from the grid origin, so 2.2 to 2.8 lies in row 2, next to
    // occupied row 1, and tests true, while 3.2 to 3.8 in row 3 is two rows away and tests false.
    struct Case {
        const char* name;
        float y0, y1;
        bool expected;
    };
    const Case cases[] = {
        {"inside an occupied cell", 0.5f, 0.6f, true},
        {"one cell beside it", 2.2f, 2.8f, true},
        {"two cells beside it", 3.2f, 3.8f, false},
        {"between the rows", 5.2f, 8.8f, false},
        {"one cell below the upper rows", 11.2f, 11.8f, true},
        {"below the grid", -5.0f, -4.0f, false},
        {"above the grid", 20.0f, 21.0f, false},
        {"covering all", -50.0f, 50.0f, true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(grid->box_occupied(glm::vec3(o.x, o.y + t.y0 * c, o.z),
                                     glm::vec3(o.x, o.y + t.y1 * c, o.z)),
                  t.expected);
    }
}

TEST(BodyOccupancy, BuffersWithoutAUsableGridGiveNothing) {
    const std::vector<float> good = single_cell_params();
    // The untouched buffer has to be accepted first, or the refusals below would not show that the
    // changed value caused them.
    ASSERT_TRUE(body_occupancy_query(good));
    struct Case {
        const char* name;
        std::size_t index;
        float value;
    };
    // The 2 x 2 x 2 grid stores 8 * 3 = 24 floats; setting index 16 to 10 asks for 40 cells, or
    // 120 floats.
    const Case cases[] = {
        {"index 17 negative", 17, -1.0f},
        {"cell size zero", 13, 0.0f},
        {"cell size NaN", 13, NAN},
        {"no x cells", 14, 0.0f},
        {"more cells than stored", 16, 10.0f},
        {"absurd cell count", 15, 4e9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> params = good;
        params[c.index] = c.value;
        EXPECT_FALSE(body_occupancy_query(params));
    }
    EXPECT_FALSE(body_occupancy_query(std::vector<float>(24, 0.0f)));
    EXPECT_FALSE(body_occupancy_query(std::vector<float>(good.begin(), good.begin() + 30)));
}

TEST(BodyOccupancy, OnlyCellsWrittenAsEmptyCountAsEmpty) {
    std::vector<float> params = single_cell_params();
    const std::size_t cells = 8;
    // Low bit and the 0x40000000 flag are ignored: these still read as empty...
    params[25 + 1] = std::bit_cast<float>(0x00FFFFFEu);
    params[25 + 3 * 1 + 1] = std::bit_cast<float>(0x80FFFFFFu);
    // ...while anything else counts as occupied.
    for (std::size_t i = 2; i < cells; ++i) {
        params[25 + 3 * i + 1] = std::bit_cast<float>(0x00FFFFFFu);
    }
    // Replaces the empty value that the loop gave cell 7; clearing the low byte is enough to make
    // it occupied.
    params[25 + 3 * 7 + 1] = std::bit_cast<float>(0x00FFFF00u);
    const auto grid = body_occupancy_query(params);
    ASSERT_TRUE(grid);
    const std::vector<bool> expected = {false, false, false, false, false, false, false, true};
    EXPECT_EQ(grid->occupied, expected);
}

}  // namespace
