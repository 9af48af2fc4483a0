/*
 * Runs the terrain compute shaders on the test device and compares their buffers with CPU versions
 * of the same terrain. One group fills density grids, with and without uploaded sphere carves; the
 * other marches down single columns to find the ground. Inputs travel as push constants and
 * storage buffers, and results are read back as floats. Comparisons allow for small arithmetic
 * differences, and each test also requires that no validation message outside the allowed ones was
 * raised.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "base/heightprobe.h"
#include "base/surfacenet.h"
#include "base/terrain_edits.h"
#include "embedded/terrain_shaders.h"
#include "support/compute_run.h"
#include "support/terrain_density.h"
#include "support/vulkan_fixture.h"

namespace core::base {
namespace {

using korvel_test::ComputeRunner;
using korvel_test::read_all;
using korvel_test::storage_buffer;

// Differences between lavapipe's and the C library's sin, exp and fused arithmetic, after
// the hash's fract has magnified them, in normalised distance units.
constexpr float kDensityTolerance = 2e-4f;

// The span points into the caller's object and copies nothing, so the object must outlive its use.
// T should be plain data whose layout matches the shader's push block.
template <class T>
std::span<const std::uint8_t> bytes_of(const T& value) {
    return {reinterpret_cast<const std::uint8_t*>(&value), sizeof(value)};
}

// This device offers 128 bytes of push constants; the surface-net passes use 144 on purpose.
class TerrainShaders : public korvel_test::VulkanFixture {
  protected:
    // Messages with these two ids are counted apart from the others, so the tests can still demand
    // zero unexpected ones.
    TerrainShaders() {
        allowed_validation_ids = {"VUID-VkPushConstantRange-size-00298",
                                  "VUID-vkCmdPushConstants-size-00371"};
    }

    ComputeRunner runner() { return ComputeRunner(device(), command_pool(), queue()); }

    // density_fill over an R^3 grid; the edit buffer carries `edits` when given.
    std::vector<float> fill(const ChunkParams& params, const TerrainEdits* edits) {
        // The sample count per axis travels as a float in the last config slot. It sizes both the
        // buffer, at 4 bytes a sample, and the dispatch.
        const auto r = static_cast<std::uint32_t>(params.config[3]);
        auto density = storage_buffer(device(), std::uint64_t{r} * r * r * 4);
        auto edit_buffer = storage_buffer(device(), kSurfaceNetEditBufferBytes);
        if (edits != nullptr) {
            // Each edited chunk needs two writes: its samples, placed by chunk index, and its
            // table entry, placed by table slot. The two positions are separate and must not be
            // swapped.
            for (std::uint32_t n : edits->chunk_indices()) {
                const auto chunk = edits->chunk_samples(n);
                EXPECT_TRUE(edit_buffer
                                ->write(edit_samples_offset(n), chunk->samples.data(),
                                        chunk->samples.size() * 4)
                                .ok());
                EXPECT_TRUE(edit_buffer
                                ->write(edit_table_offset(chunk->table_slot), chunk->entry.data(),
                                        chunk->entry.size())
                                .ok());
            }
        }
        // Rounds up so that a partly filled last group still runs. With a group size of 4, for
        // example, 9 samples would need 3 groups, not 2.
        const std::uint32_t groups = (r + kDensityFillGroup - 1) / kDensityFillGroup;
        runner().run(embedded::terrain_shaders::density_fill_comp.bytes(),
                     {{5, density.get()}, {6, edit_buffer.get()}}, kSurfaceNetPushBytes,
                     bytes_of(params), {groups, groups, groups});
        return read_all<float>(*density);
    }
};

// Spacing and margin place the samples: index i on an axis lies at offset + (i - margin) *
// spacing.
ChunkParams grid(float scale, float margin, float spacing, float samples,
                 std::array<float, 4> offset) {
    ChunkParams p;
    p.config = {scale, margin, spacing, samples};
    p.offset = offset;
    return p;
}

TEST_F(TerrainShaders, DensityFillMatchesTheCpuTerrain) {
    const ChunkParams cases[] = {
        grid(46656, 1, 1, 9, {100, 40, -30, 0}),
        grid(46656, 2, 64, 10, {-3000, 0, 5000, 2.5f}),
        grid(0.5f, 1, 0.02f, 7, {0.1f, 0.0f, -0.2f, 7}),
    };
    for (const ChunkParams& p : cases) {
        const int r = static_cast<int>(p.config[3]);
        const auto gpu = fill(p, nullptr);
        // Checked before the loops, which index the whole grid.
        ASSERT_EQ(gpu.size(), std::size_t(r * r * r));
        float worst = 0;
        for (int z = 0; z < r; ++z) {
            for (int y = 0; y < r; ++y) {
                for (int x = 0; x < r; ++x) {
                    const float cpu =
                        korvel_test::density_sample(p.config, p.offset, nullptr, x, y, z);
                    // x varies fastest, then y, then z. In a grid of 9, sample (1, 2, 3) is at 1 +
                    // 9 * (2 + 9 * 3) = 262.
                    const float got = gpu[x + r * (y + r * z)];
                    worst = std::max(worst, std::fabs(got - cpu));
                    ASSERT_NEAR(got, cpu, kDensityTolerance) << x << " " << y << " " << z;
                }
            }
        }
        RecordProperty("worst_difference", std::to_string(worst));
    }
    EXPECT_EQ(validation_message_count(), 0);
    EXPECT_GT(allowed_validation_count(), 0) << "the 144-byte push range is above this device";
}

TEST_F(TerrainShaders, UploadedCarveChangesExactlyTheCarvedSamples) {
    // With a margin of 1 the grid spans -7 to 16 in x and z and -13 to 10 in y, so the sphere of
    // radius 4 around (5, 0, 5) lies wholly inside.
    const ChunkParams p = grid(20, 1, 1, 24, {-6, -12, -6, 1});
    TerrainEdits edits;
    ASSERT_FALSE(edits.apply_sphere({5, 0, 5}, 4).empty());
    // At least two chunks must be touched, or the upload of several chunks would go untested.
    ASSERT_GE(edits.chunk_indices().size(), 2u);
    const auto plain = fill(p, nullptr);
    const auto carved = fill(p, &edits);
    const int r = 24;
    int changed = 0;
    for (int z = 0; z < r; ++z) {
        for (int y = 0; y < r; ++y) {
            for (int x = 0; x < r; ++x) {
                const std::size_t i = x + r * (y + r * z);
                const float world[3] = {-6.0f + x - 1, -12.0f + y - 1, -6.0f + z - 1};
                // The carve is in world units; dividing by the scale of 20 brings it to the
                // normalised density, and the sign is flipped to match.
                const float carve = -edits.sample_carve({world[0], world[1], world[2]}) / 20.0f;
                ASSERT_NEAR(carved[i],
                            korvel_test::density_sample(p.config, p.offset, &edits, x, y, z),
                            kDensityTolerance);
                // The result is the larger of terrain and carve: a plain -0.1 with a carve of 0.2
                // becomes 0.2. Samples where the two lie within the tolerance skip both branches,
                // as either could win.
                if (carve > plain[i] + kDensityTolerance) {
                    ++changed;
                    ASSERT_NEAR(carved[i], carve, kDensityTolerance) << x << " " << y << " " << z;
                } else if (carve < plain[i] - kDensityTolerance) {
                    // Exact equality holds here because the same shader computed both values and
                    // the carve lost.
                    ASSERT_EQ(carved[i], plain[i]) << x << " " << y << " " << z;
                }
            }
        }
    }
    // Keeps the test from passing when the carve never reached the grid.
    EXPECT_GT(changed, 100);
    EXPECT_EQ(validation_message_count(), 0);
}

TEST_F(TerrainShaders, HeightProbeMatchesACpuMarch) {
    // One column with its ground below -top: a river bed, found on the CPU.
    std::optional<std::array<float, 2>> low;
    korvel_test::TerrainSdf sdf;
    // The last case marches from 0.003 down to -0.003, so it needs ground below that range. The
    // search asks for a height under -0.004 and a positive distance at the lowest point.
    for (float x = -0.5f; x < 0.5f && !low; x += 0.01f) {
        for (float z = -0.5f; z < 0.5f && !low; z += 0.01f) {
            if (sdf.terrain_height(x, z) < -0.004f && sdf.sdf3d({x, -0.003f, z}) > 0.0f) {
                low = std::array<float, 2>{x, z};
            }
        }
    }
    ASSERT_TRUE(low);
    struct Case {
        std::array<float, 4> config;  // x, z, top, scale
        float seed;
        float found;
    };
    const Case cases[] = {
        {{1200, -800, 3000, 46656}, 0, 1},
        {{-500, 2500, 3000, 46656}, 1.5f, 1},
        {{0, 0, 10, 46656}, 0, 1},  // ground above the top: inside from the first sample
        {{(*low)[0], (*low)[1], 0.003f, 1}, 0, 0},
    };
    auto result = storage_buffer(device(), kHeightProbeResultBytes);
    for (const Case& c : cases) {
        ProbePushConstants push{c.config, c.seed, 0};
        runner().run(embedded::terrain_shaders::height_probe_comp.bytes(), {{0, result.get()}},
                     kHeightProbePushBytes, bytes_of(push),
                     {kHeightProbeGroups[0], kHeightProbeGroups[1], kHeightProbeGroups[2]});
        const auto heights = read_all<float>(*result);
        const auto cpu = korvel_test::height_march(c.config, c.seed);
        // The first result is the height and the second the found flag. Both sides are held to the
        // expected flag, so a mistake shared by shader and CPU march still fails.
        EXPECT_EQ(heights[1], c.found) << c.config[0];
        EXPECT_EQ(cpu[1], c.found) << c.config[0];
        // A sign that differs right at the surface moves the march by at most one step.
        EXPECT_NEAR(heights[0], cpu[0], c.config[2] / 128.0f) << c.config[0];
        // A march that meets no ground ends near the bottom of its range, at minus the top.
        if (c.found == 0) {
            EXPECT_NEAR(heights[0], -c.config[2], c.config[2] / 64.0f);
        }
    }
    EXPECT_EQ(validation_message_count(), 0);
}

}  // namespace
}  // namespace core::base
