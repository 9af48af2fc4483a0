/*
 * Runs the terrain compute shaders on a real device and compares what they write with CPU
 * calculations of the same terrain. Parameters travel as raw bytes of a record, inputs are written
 * into storage buffers, one dispatch runs, and the buffers are read back into vectors. The density
 * and height tests have a CPU twin for each result, while the contour tests feed in a sphere built
 * on the CPU and check the topology of the triangles that come out. The tests also expect the
 * validation layer to have stayed silent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include <fmt/format.h>

#include "embedded/terrain_shaders.h"
#include "support/compute_run.h"
#include "support/terrain_density.h"
#include "support/terrain_pass.h"
#include "support/terrain_programs.h"
#include "support/vulkan_fixture.h"
#include "vulkan/heightprobe.h"
#include "vulkan/heightprobe_gpu.h"
#include "vulkan/surfacenet.h"
#include "vulkan/terrain_edits.h"

namespace core::vulkan {
namespace {

using korvel_test::ComputeRunner;
using korvel_test::read_all;
using korvel_test::storage_buffer;

// Room for lavapipe's and the C library's sin, exp and fused arithmetic to differ, after the
// hash's fract has magnified it, in normalised distance units (about 2e-7 seen on lavapipe).
constexpr float kDensityTolerance = 1e-5f;

// A view of the value's own storage, not a copy: the value must outlive the span, and a record
// passed here has to match the shader's layout byte for byte.
template <class T>
std::span<const std::uint8_t> bytes_of(const T& value) {
    return {reinterpret_cast<const std::uint8_t*>(&value), sizeof(value)};
}

// Shared by the density, probe and contour tests.
class TerrainShaders : public korvel_test::SharedVulkanFixture {
  protected:
    ComputeRunner runner() { return ComputeRunner(device(), command_pool(), queue()); }
    // Picks the push-constant or uniform-buffer form of the shaders from the device's own limits,
    // so the same tests cover whichever path the device takes.
    korvel_test::TerrainPrograms programs() {
        return korvel_test::terrain_programs(korvel_test::terrain_param_path(*device()));
    }

    // density_fill over an R^3 grid; the edit buffer carries `edits` when given.
    std::vector<float> fill(const ChunkParams& params, const TerrainEdits* edits) {
        // The sample count per side travels as a float in the fourth config value, the same number
        // the shader is given.
        const auto r = static_cast<std::uint32_t>(params.config[3]);
        // The first factor is 64-bit, so the whole product is worked out in 64 bits.
        auto density = storage_buffer(device(), std::uint64_t{r} * r * r * 4);
        auto edit_buffer = storage_buffer(device(), kSurfaceNetEditBufferBytes);
        if (edits != nullptr) {
            // Each edited chunk needs two writes: its samples at a place derived from the chunk
            // number, and its table entry at a place derived from its hash table slot. The two
            // indices are different and must not be swapped.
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
        // Rounded up, so a grid that is not a multiple of the group size still has its last
        // samples filled.
        const std::uint32_t groups = (r + kDensityFillGroup - 1) / kDensityFillGroup;
        auto run = runner();
        korvel_test::run_terrain_pass(run, programs().density_fill,
                                      {{5, density.get()}, {6, edit_buffer.get()}},
                                      bytes_of(params), {groups, groups, groups});
        return read_all<float>(*density);
    }
};

// Sets config and offset and leaves the other fields of ChunkParams at their defaults. The order
// is scale, margin, spacing, samples per side.
ChunkParams grid(float scale, float margin, float spacing, float samples,
                 std::array<float, 4> offset) {
    ChunkParams p;
    p.config = {scale, margin, spacing, samples};
    p.offset = offset;
    return p;
}

// The rows vary scale, margin, spacing and grid size together, including sizes such as 9 and 7.
// The largest difference is recorded as a test property, which shows how near the tolerance a
// passing driver comes.
TEST_F(TerrainShaders, DensityFillMatchesTheCpuTerrain) {
    const ChunkParams cases[] = {
        grid(46656, 1, 1, 9, {100, 40, -30, 0}),
        grid(46656, 2, 64, 10, {-3000, 0, 5000, 2.5f}),
        grid(0.5f, 1, 0.02f, 7, {0.1f, 0.0f, -0.2f, 7}),
    };
    float worst = 0;
    for (const ChunkParams& p : cases) {
        const int r = static_cast<int>(p.config[3]);
        const auto gpu = fill(p, nullptr);
        ASSERT_EQ(gpu.size(), std::size_t(r * r * r));
        for (int z = 0; z < r; ++z) {
            for (int y = 0; y < r; ++y) {
                for (int x = 0; x < r; ++x) {
                    const float cpu =
                        korvel_test::density_sample(p.config, p.offset, nullptr, x, y, z);
                    // x runs fastest, then y, then z: with r = 9, sample (1, 2, 3) is at 1 + 9 *
                    // (2 + 27) = 262.
                    const float got = gpu[x + r * (y + r * z)];
                    worst = std::max(worst, std::fabs(got - cpu));
                    ASSERT_NEAR(got, cpu, kDensityTolerance) << x << " " << y << " " << z;
                }
            }
        }
    }
    RecordProperty("worst_difference", fmt::format("{:g}", worst));
    EXPECT_EQ(validation_message_count(), 0);
}

// Carving acts as a maximum of the terrain density and the negated carve distance. The grid covers
// -7 to 16 in x and z and -13 to 10 in y, so the sphere of radius 4 around (5, 0, 5) lies wholly
// inside it with untouched samples around.
TEST_F(TerrainShaders, UploadedCarveChangesExactlyTheCarvedSamples) {
    const ChunkParams p = grid(20, 1, 1, 24, {-6, -12, -6, 1});
    TerrainEdits edits;
    ASSERT_FALSE(edits.apply_sphere({5, 0, 5}, 4).empty());
    // At least two chunks, so the upload has to place more than one table entry and sample block
    // correctly.
    ASSERT_GE(edits.chunk_indices().size(), 2u);
    const auto plain = fill(p, nullptr);
    const auto carved = fill(p, &edits);
    const int r = 24;
    int changed = 0;
    for (int z = 0; z < r; ++z) {
        for (int y = 0; y < r; ++y) {
            for (int x = 0; x < r; ++x) {
                const std::size_t i = x + r * (y + r * z);
                // Offset plus index minus the margin of 1, at spacing 1: index 0 in x is world -7.
                const float world[3] = {-6.0f + x - 1, -12.0f + y - 1, -6.0f + z - 1};
                // Negated and divided by the scale of 20 to be in the same normalised units as the
                // density.
                const float carve = -edits.sample_carve({world[0], world[1], world[2]}) / 20.0f;
                ASSERT_NEAR(carved[i],
                            korvel_test::density_sample(p.config, p.offset, &edits, x, y, z),
                            kDensityTolerance);
                // Where the carve clearly wins, the sample must equal it. Where the terrain
                // clearly wins, the sample must be bit-identical to the uncarved run. In the
                // narrow band between, rounding may choose either, so just the CPU comparison
                // above applies.
                if (carve > plain[i] + kDensityTolerance) {
                    ++changed;
                    ASSERT_NEAR(carved[i], carve, kDensityTolerance) << x << " " << y << " " << z;
                } else if (carve < plain[i] - kDensityTolerance) {
                    ASSERT_EQ(carved[i], plain[i]) << x << " " << y << " " << z;
                }
            }
        }
    }
    // Guards against passing because no sample was changed at all.
    EXPECT_GT(changed, 100);
    EXPECT_EQ(validation_message_count(), 0);
}

TEST_F(TerrainShaders, HeightProbeMatchesACpuMarch) {
    // One column with its ground below -top: a river bed, found on the CPU.
    std::optional<std::array<float, 2>> low;
    korvel_test::TerrainSdf sdf;
    // Scans columns 0.01 apart and stops both loops at the first hit. The ground must be under
    // -0.004 and the point at -0.003 still in the open, so a march from 0.003 down to -0.003 finds
    // nothing.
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
    // The last row uses scale 1, which lets the column found above be passed on unchanged, and
    // expects a found flag of 0.
    const Case cases[] = {
        {{1200, -800, 3000, 46656}, 0, 1},
        {{-500, 2500, 3000, 46656}, 1.5f, 1},
        {{0, 0, 10, 46656}, 0, 1},  // ground above the top: inside from the first sample
        {{(*low)[0], (*low)[1], 0.003f, 1}, 0, 0},
    };
    // Declared before the probe, whose descriptor set comes from this runner's sets, so it is
    // destroyed after the probe.
    korvel_test::ComputeRunner probes(device(), command_pool(), queue());
    auto probe = HeightProbe::create(device(), probes.sets());
    ASSERT_TRUE(probe.ok()) << probe.error().name();
    for (const Case& c : cases) {
        ProbePushConstants push{c.config, c.seed, 0};
        // Uses the probe's own layout and set instead of building them from a list of bindings, so
        // the test also covers what HeightProbe::create sets up. All cases reuse that one set and
        // result buffer.
        probes.run_in_set(embedded::terrain_shaders::height_probe_comp.bytes(), probe->layout(),
                          {0}, probe->set(), kHeightProbePushBytes, bytes_of(push),
                          {kHeightProbeGroups[0], kHeightProbeGroups[1], kHeightProbeGroups[2]});
        const auto read = probe->read_heights();
        ASSERT_TRUE(read.ok());
        const std::vector<float>& heights = *read;
        ASSERT_EQ(heights.size(), kHeightProbeResultCount);
        const auto cpu = korvel_test::height_march(c.config, c.seed);
        // Result 0 is the height and result 1 the found flag. The CPU march is checked against the
        // expected flag too, so both sides being wrong in the same way does not pass.
        EXPECT_EQ(heights[1], c.found) << c.config[0];
        EXPECT_EQ(cpu[1], c.found) << c.config[0];
        // A sign that differs right at the surface moves the march by at most one step.
        EXPECT_NEAR(heights[0], cpu[0], c.config[2] / 128.0f) << c.config[0];
        // A miss reports the bottom of the march: for a top of 0.003 that is -0.003, within about
        // 0.00005.
        if (c.found == 0) {
            EXPECT_NEAR(heights[0], -c.config[2], c.config[2] / 64.0f);
        }
    }
    EXPECT_EQ(validation_message_count(), 0);
}

}  // namespace
}  // namespace core::vulkan

namespace core::vulkan {
namespace {

// Surface-net vertices of a sphere placed on the CPU the way a hermite pass would: one per
// crossing cell at the mean of its edge crossings, with the corner mask in w.
struct SphereNet {
    // The sphere spans roughly 1.9 to 13.2 on its axes, inside the 0 to 15 sample range, so the
    // surface is not cut by the grid border and must come out closed.
    int r = 16;
    float radius = 5.3f;
    std::array<float, 3> centre{7.5f, 7.2f, 7.9f};
    std::vector<SurfaceNetVertex> vertices;
    // One entry per grid position, holding the index into vertices of that cell's vertex, or
    // kSurfaceNetNoVertex.
    std::vector<std::uint32_t> id_map;

    // Negative inside the sphere, positive outside.
    float density(int x, int y, int z) const {
        return std::hypot(x - centre[0], y - centre[1], z - centre[2]) - radius;
    }

    SphereNet() {
        id_map.assign(std::size_t(r) * r * r, kSurfaceNetNoVertex);
        // Stops one short of r on each axis because a cell reads the corners at +1. The border
        // entries keep the no-vertex mark.
        for (int z = 0; z + 1 < r; ++z) {
            for (int y = 0; y + 1 < r; ++y) {
                for (int x = 0; x + 1 < r; ++x) {
                    place(x, y, z);
                }
            }
        }
    }

    // Corner i takes x from bit 2, y from bit 1 and z from bit 0, so corner 6 is (1, 1, 0). The
    // mask has bit i set when that corner is inside.
    void place(int x, int y, int z) {
        int mask = 0;
        std::array<float, 8> d{};
        for (int i = 0; i < 8; ++i) {
            d[i] = density(x + ((i >> 2) & 1), y + ((i >> 1) & 1), z + (i & 1));
            mask |= (d[i] < 0 ? 1 : 0) << i;
        }
        // All corners outside or all inside: the surface does not pass through, and the id map
        // entry stays unset.
        if (mask == 0 || mask == 255) {
            return;
        }
        std::array<float, 3> sum{};
        int crossings = 0;
        for (int a = 0; a < 8; ++a) {
            for (int bit : {1, 2, 4}) {
                const int b = a | bit;
                // Skips b == a, where the bit was already set, so each of the 12 cube edges is
                // visited once from its lower end. Edges with both ends on the same side have no
                // crossing.
                if (b == a || (d[a] < 0) == (d[b] < 0)) {
                    continue;
                }
                // Linear zero crossing: -0.25 and 0.75 give -0.25 / -1 = 0.25 of the way from a to
                // b. The ends lie on different sides, so the divisor is not zero.
                const float t = d[a] / (d[a] - d[b]);
                sum[0] += ((a >> 2) & 1) + t * (((b >> 2) & 1) - ((a >> 2) & 1));
                sum[1] += ((a >> 1) & 1) + t * (((b >> 1) & 1) - ((a >> 1) & 1));
                sum[2] += (a & 1) + t * ((b & 1) - (a & 1));
                ++crossings;
            }
        }
        SurfaceNetVertex v;
        // A mixed mask has at least one crossing edge, so the division is valid.
        v.vertex = {x + sum[0] / crossings, y + sum[1] / crossings, z + sum[2] / crossings,
                    float(mask)};
        const float len =
            std::hypot(v.vertex[0] - centre[0], v.vertex[1] - centre[1], v.vertex[2] - centre[2]);
        v.normal = {(v.vertex[0] - centre[0]) / len, (v.vertex[1] - centre[1]) / len,
                    (v.vertex[2] - centre[2]) / len, 0};
        v.color = {1, 1, 1, 1};
        // Must come before push_back, while size() is still the index the new vertex will get.
        id_map[x + r * (y + r * z)] = static_cast<std::uint32_t>(vertices.size());
        vertices.push_back(v);
    }
};

// The counter can be larger than the number of indices stored, when the index buffer was too
// small.
struct ContourRun {
    std::uint32_t index_count = 0;
    std::vector<std::uint32_t> indices;
};

class SurfaceNetContour : public TerrainShaders {
  protected:
    // Uploads the CPU-made vertices, their count and the id map, then runs the contour shader
    // alone. Capacity is counted in indices, which lets a caller ask for a buffer that is too
    // short.
    ContourRun contour(const SphereNet& net, std::uint64_t index_capacity) {
        const std::uint64_t cells = std::uint64_t(net.r) * net.r * net.r;
        auto vertices = storage_buffer(device(), cells * sizeof(SurfaceNetVertex));
        // Filled with 0xEE bytes, so a word the shader did not write reads back as 0xEEEEEEEE.
        auto indices = storage_buffer(device(), index_capacity * 4, 0xEE);
        auto vertex_counter = storage_buffer(device(), 4);
        auto index_counter = storage_buffer(device(), 4);
        auto id_map = storage_buffer(device(), cells * 4);
        // 48 bytes a vertex: four floats each for position with mask, normal and colour.
        EXPECT_TRUE(vertices->write(0, net.vertices.data(), net.vertices.size() * 48).ok());
        EXPECT_TRUE(id_map->write(0, net.id_map.data(), net.id_map.size() * 4).ok());
        const auto count = static_cast<std::uint32_t>(net.vertices.size());
        EXPECT_TRUE(vertex_counter->write(0, &count, 4).ok());
        ChunkParams p = grid(1, 1, 1, float(net.r), {0, 0, 0, 0});
        const std::uint32_t groups = (net.r + kSurfaceNetGroup - 1) / kSurfaceNetGroup;
        auto run = runner();
        korvel_test::run_terrain_pass(run, programs().contour,
                                      {{0, vertices.get()},
                                       {1, indices.get()},
                                       {2, vertex_counter.get()},
                                       {3, index_counter.get()},
                                       {4, id_map.get()}},
                                      bytes_of(p), {groups, groups, groups});
        return {read_all<std::uint32_t>(*index_counter)[0], read_all<std::uint32_t>(*indices)};
    }
};

TEST_F(SurfaceNetContour, SphereBecomesAClosedOutwardSurface) {
    const SphereNet net;
    const auto run = contour(net, std::uint64_t(net.r) * net.r * net.r * 6);
    ASSERT_GT(run.index_count, 0u);
    // Faces are written as quads of two triangles, six indices each.
    ASSERT_EQ(run.index_count % 6, 0u);
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> directed;
    std::set<std::uint32_t> used;
    int outward = 0;
    const std::uint32_t triangles = run.index_count / 3;
    for (std::uint32_t t = 0; t < triangles; ++t) {
        const std::uint32_t* tri = &run.indices[3 * t];
        for (int k = 0; k < 3; ++k) {
            // Checked before the index is used below; an unwritten 0xEEEEEEEE word fails here as
            // well.
            ASSERT_LT(tri[k], net.vertices.size());
            used.insert(tri[k]);
            ++directed[{tri[k], tri[(k + 1) % 3]}];
        }
        const auto& a = net.vertices[tri[0]].vertex;
        const auto& b = net.vertices[tri[1]].vertex;
        const auto& c = net.vertices[tri[2]].vertex;
        const std::array<float, 3> e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const std::array<float, 3> e2{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const std::array<float, 3> n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                     e1[0] * e2[1] - e1[1] * e2[0]};
        // The face normal dotted with three times the vector from the centre to the triangle's
        // centroid. Its sign alone matters, so neither is normalised.
        const float radial = n[0] * (a[0] + b[0] + c[0] - 3 * net.centre[0]) +
                             n[1] * (a[1] + b[1] + c[1] - 3 * net.centre[1]) +
                             n[2] * (a[2] + b[2] + c[2] - 3 * net.centre[2]);
        outward += radial > 0;
    }
    EXPECT_EQ(outward, int(triangles)) << "every face points away from the centre";
    std::size_t edges = 0;
    // In a closed surface with consistent winding, two neighbouring triangles walk their shared
    // edge in opposite directions, so each directed edge occurs once and its reverse exists.
    for (const auto& [e, uses] : directed) {
        EXPECT_EQ(uses, 1) << "a directed edge used twice: inconsistent winding";
        EXPECT_EQ(directed.count({e.second, e.first}), 1u) << "an open edge";
        // Counts an edge once for its two directions.
        edges += e.first < e.second;
    }
    // Vertices minus edges plus faces is 2 for a single closed surface without holes through it.
    EXPECT_EQ(int(used.size()) - int(edges) + int(triangles), 2) << "Euler characteristic";
    EXPECT_EQ(used.size(), net.vertices.size());
    EXPECT_EQ(validation_message_count(), 0);
}

TEST_F(SurfaceNetContour, ACounterPastTheIndexBufferWritesOnlyWhatFits) {
    const SphereNet net;
    const auto full = contour(net, std::uint64_t(net.r) * net.r * net.r * 6);
    // Fifteen words hold quads at 0 to 5 and 6 to 11; a third would need 12 to 17.
    const auto cut = contour(net, 15);  // room for two quads and three spare words
    EXPECT_EQ(cut.index_count, full.index_count) << "the counter still counts";
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_LT(cut.indices[i], net.vertices.size());
    }
    for (std::size_t i = 12; i < 15; ++i) {
        EXPECT_EQ(cut.indices[i], 0xEEEEEEEEu) << "a quad that does not fit is not begun";
    }
    EXPECT_EQ(validation_message_count(), 0);
}

}  // namespace
}  // namespace core::vulkan
