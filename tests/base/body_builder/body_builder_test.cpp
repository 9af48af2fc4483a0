/*
 * Builds parameter arrays from feature lists and reads them back float by float. An array is a
 * header, then the grid's cells at three floats each, then an optional block of extra values, then
 * the features. Header slots 1 and 3 tell where the features and the extra block start, so the
 * tests follow these offsets. One test changes an environment variable that the whole process
 * shares, and a guard object puts it back.
 */
#include "base/body_builder/body_builder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/body_builder/body_feature.h"
#include "base/body_builder/body_feature_grid.h"
#include "platform/environment.h"
#include "support/body_test_features.h"
#include "support/log_capture.h"

namespace {

using core::base::build_body_params;
using core::base::build_body_params_plain;
using korvel_test::feature_list;
using korvel_test::TestFeature;

// Comes to 25: the empty list's single cell adds three floats to make 28.
constexpr std::size_t kHeader = core::base::kBodyParamsHeaderFloats;

// A cell's mark is the second of its three floats, so cell 2 has it at kHeader + 7. It is a bit
// pattern and is compared as an integer, since a pattern that is a NaN would not equal itself as a
// float.
std::uint32_t cell_bits(const std::vector<float>& params, std::size_t cell) {
    return std::bit_cast<std::uint32_t>(params[kHeader + 3 * cell + 1]);
}

std::size_t cell_count(const std::vector<float>& params) {
    return static_cast<std::size_t>(params[14]) * static_cast<std::size_t>(params[15]) *
           static_cast<std::size_t>(params[16]);
}

std::size_t occupied_cells(const std::vector<float>& params) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < cell_count(params); ++i) {
        n += cell_bits(params, i) == core::base::kOccupiedCellBits ? 1 : 0;
    }
    return n;
}

// Keeps FEATURE_GRID_CELL as the test found it.
class GridCellVariable {
  public:
    GridCellVariable() : saved_(core::platform::env_var(core::base::kFeatureGridCellVariable)) {}
    // Runs also when a failed ASSERT leaves the test early. A variable that was unset is removed
    // again, not left as an empty text.
    ~GridCellVariable() {
        if (saved_) {
            core::platform::set_env_var(core::base::kFeatureGridCellVariable, *saved_);
        } else {
            core::platform::unset_env_var(core::base::kFeatureGridCellVariable);
        }
    }
    void set(const std::optional<std::string>& value) {
        if (value) {
            core::platform::set_env_var(core::base::kFeatureGridCellVariable, *value);
        } else {
            core::platform::unset_env_var(core::base::kFeatureGridCellVariable);
        }
    }

  private:
    std::optional<std::string> saved_;
};

TEST(BodyParams, EmptyListGivesOneEmptyCellAndNoFeatureSection) {
    korvel_test::TargetLogCapture log("core::base::body_builder");
    const std::vector<float> params = build_body_params_plain({});

    ASSERT_EQ(params.size(), kHeader + 3);
    EXPECT_EQ(params[0], -1.0f);
    // Zero in slots 1 to 3 means no feature section, no features and no extra block.
    for (std::size_t i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 17, 18, 21, 22, 23}) {
        EXPECT_EQ(params[i], 0.0f) << "index " << i;
    }
    EXPECT_EQ(params[13], 0.016f);
    EXPECT_EQ(params[14], 1.0f);
    EXPECT_EQ(params[15], 1.0f);
    EXPECT_EQ(params[16], 1.0f);
    EXPECT_EQ(params[19], 0.012f);
    EXPECT_EQ(params[20], 0.006f);
    EXPECT_EQ(params[24], 0.002f);
    EXPECT_EQ(params[kHeader], 0.0f);
    EXPECT_EQ(cell_bits(params, 0), core::base::kEmptyCellBits);
    EXPECT_EQ(params[kHeader + 2], 0.0f);
    EXPECT_TRUE(log.contains("body params built: 1 cells, 28 floats, "));
}

TEST(BodyParams, BoundsCoverEachSphereAndItsMirrorImage) {
    TestFeature f;
    f.centre = glm::vec3(0.1f, 0.2f, -0.05f);
    f.size = glm::vec3(0.02f, 0.0f, 0.0f);
    f.blend = 0.008f;
    const std::vector<float> list = feature_list({f}, glm::vec3(0.0f), glm::vec3(0.0f));
    const float r = 0.02f + 0.008f + 0.012f;

    const auto sphere = core::base::feature_bound_sphere(list, 0);
    ASSERT_TRUE(sphere);
    EXPECT_FLOAT_EQ(sphere->radius, r);
    EXPECT_FALSE(core::base::feature_bound_sphere(list, 1));

    const std::vector<float> params = build_body_params(list, std::nullopt, 0.05f);
    EXPECT_FLOAT_EQ(params[10], -0.1f - r - 0.05f);  // mirror image, then the margin
    EXPECT_FLOAT_EQ(params[11], 0.2f - r);           // no margin in y or z
    EXPECT_FLOAT_EQ(params[12], -0.05f - r);
    // Both images and a margin at each end: 0.28 + 0.1 = 0.38, which is 23.75 cells of 0.016 and
    // so 24.
    EXPECT_EQ(params[14], std::ceil((2.0f * (0.1f + r) + 0.1f) / 0.016f));
    // Written as top minus bottom, not 2 * r: 0.08 / 0.016 sits right at 5, where a rounding
    // difference in the last bit can change what ceil gives.
    EXPECT_EQ(params[15], std::ceil(((0.2f + r) - (0.2f - r)) / 0.016f));

    // Both the sphere and its mirror image are marked, and the gap between them is not.
    const std::uint32_t x = static_cast<std::uint32_t>(params[14]);
    const std::uint32_t yz = static_cast<std::uint32_t>(params[15] * params[16]);
    // x changes slowest in the cell order, so a column at one x is a run of yz neighbouring cells.
    const auto column_occupied = [&](std::uint32_t ix) {
        for (std::uint32_t i = 0; i < yz; ++i) {
            if (cell_bits(params, ix * yz + i) == core::base::kOccupiedCellBits) {
                return true;
            }
        }
        return false;
    };
    EXPECT_FALSE(column_occupied(0));  // inside the margin
    // The columns start at -0.19. Column 5 covers -0.11 to -0.094 and holds the mirrored centre at
    // -0.1, column 12 begins at 0.002 in the gap, and column 18 begins at 0.098 and holds the
    // centre at 0.1.
    EXPECT_TRUE(column_occupied(5));
    EXPECT_FALSE(column_occupied(x / 2));
    EXPECT_TRUE(column_occupied(x - 6));
    EXPECT_FALSE(column_occupied(x - 1));

    // The feature section follows the grid: the list as it came (fewer than 65 features).
    ASSERT_EQ(params[1], static_cast<float>(kHeader + 3 * cell_count(params)));
    EXPECT_EQ(params[2], 1.0f);
    EXPECT_EQ(params.size(), static_cast<std::size_t>(params[1]) + list.size());
    EXPECT_TRUE(core::base::body_features_equal(
        std::span<const float>(params).subspan(static_cast<std::size_t>(params[1])), list));
}

TEST(BodyParams, ExtraValuesTakeEffectOnlyWithANonZeroValueAfterTheFirst) {
    TestFeature f;
    f.centre = glm::vec3(0.0f);
    f.size = glm::vec3(0.01f);
    const std::vector<float> list = feature_list({f}, glm::vec3(0.0f), glm::vec3(0.0f));
    const std::vector<float> plain = build_body_params(list, std::nullopt, 0.032f);

    const std::vector<std::vector<float>> ignored = {{}, {5.0f}, {5.0f, 0.0f, 0.0f}};
    for (const std::vector<float>& extra : ignored) {
        SCOPED_TRACE(extra.size());
        EXPECT_EQ(build_body_params(list, std::span<const float>(extra), 0.032f), plain);
    }

    const std::vector<float> extra = {5.0f, 0.0f, 2.5f};
    const std::vector<float> params =
        build_body_params(list, std::span<const float>(extra), 0.032f);
    // The block sits between cells and features and is 65 floats long. Its first is 7782 in place
    // of the 5 passed in, and the later values follow, filled up with zeros.
    const std::size_t block = kHeader + 3 * cell_count(params);
    ASSERT_EQ(params[3], static_cast<float>(block));
    EXPECT_EQ(params[block], 7782.0f);
    EXPECT_EQ(params[block + 1], 0.0f);
    EXPECT_EQ(params[block + 2], 2.5f);
    for (std::size_t i = 3; i <= 64; ++i) {
        EXPECT_EQ(params[block + i], 0.0f);
    }
    EXPECT_EQ(params[1], static_cast<float>(block + 65));
    // Dilated: the margin (2 cells) plus 2 in x reaches every column, ±2 cells in y and z.
    EXPECT_GT(occupied_cells(params), occupied_cells(plain));
    EXPECT_EQ(occupied_cells(params), cell_count(params));
}

TEST(BodyParams, FeatureGridCellSizeComesFromTheEnvironment) {
    GridCellVariable variable;
    // With 64 features there would be no feature grid, and so no cell size to read.
    const std::vector<float> list =
        feature_list(korvel_test::feature_row(65), glm::vec3(0.0f), glm::vec3(0.1f, 0.3f, 0.02f));
    struct Case {
        std::optional<std::string> value;
        float cell;
    };
    // Text that is not wholly a finite number above zero gives 0.009; the trailing x spoils 0.02x
    // although it starts with a usable number.
    const Case cases[] = {{std::nullopt, 0.009f}, {"abc", 0.009f}, {"0.02x", 0.009f}, {"0", 0.009f},
                          {"-1", 0.009f},         {"inf", 0.009f}, {"0.02", 0.02f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        variable.set(c.value);
        const std::vector<float> params = build_body_params_plain(list);
        const std::size_t section = static_cast<std::size_t>(params[1]);
        EXPECT_EQ(params[2], 65.0f);
        EXPECT_EQ(params[section + core::base::body_feature_offset(65) + 3], c.cell);
    }
}

TEST(BodyParamsBytes, FourLittleEndianBytesPerFloatAndAPartialGroupDropped) {
    // Read low byte first, the groups are 0x3F800000, which is 1, and 0xC0000000, which is -2;
    // three bytes are left over.
    const std::vector<std::uint8_t> bytes = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00,
                                             0x00, 0xC0, 0x12, 0x34, 0x56};
    EXPECT_EQ(core::base::body_params_from_bytes(bytes), (std::vector<float>{1.0f, -2.0f}));
    EXPECT_TRUE(core::base::body_params_from_bytes({}).empty());
}

}  // namespace
