/*
 * Runs the terrain meshing compute passes for one sphere and checks the mesh read back from its
 * slot. A job resets the slot's counters and id map, then runs density, hermite and contour in
 * that order with the same push constants; read_back_mesh then turns the slot's counters and
 * buffers into an optional mesh. The checks cover distance from the sphere, outward normals and
 * winding, and closed topology. A second slot covers empty and overfull counters, and a further
 * test the default slots and the zeroed edit buffer.
 */
#include "vulkan/surfacenet_slots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "support/compute_run.h"
#include "support/terrain_pass.h"
#include "support/terrain_programs.h"
#include "support/vulkan_fixture.h"

namespace core::vulkan {
namespace {

using korvel_test::read_all;

class SurfaceNetSlots : public korvel_test::SharedVulkanFixture {
  protected:
    template <class T>
    static void put(vulkan::Buffer& buffer, const std::vector<T>& values) {
        ASSERT_TRUE(buffer.write(0, values.data(), values.size() * sizeof(T)).ok());
    }

    // One job as the renderer runs it: reset, density, hermite, contour.
    void mesh(korvel_test::ComputeRunner& runner, const SurfaceNet& net, std::size_t slot,
              const ChunkParams& params) {
        const SurfaceNetSlot& s = net.slots()[slot];
        put(*s.vertex_counter, std::vector<std::uint32_t>{0});
        put(*s.index_counter, std::vector<std::uint32_t>{0});
        // A buffer keeps what an earlier job left in it, so each entry is set back to the
        // no-vertex mark. size() is in bytes and an entry takes 4.
        put(*s.id_map, std::vector<std::uint32_t>(s.id_map->size() / 4, kSurfaceNetNoVertex));
        const auto r = static_cast<std::uint32_t>(params.config[3]);
        // This is a view of params, not a copy, so params must stay alive through all three
        // passes.
        const std::span<const std::uint8_t> push{reinterpret_cast<const std::uint8_t*>(&params),
                                                 sizeof(params)};
        // Rounds up so that a partly filled group is still dispatched. For r = 19, density gets
        // (19 + 3) / 4 = 5 groups an axis, hermite (18 + 7) / 8 = 3 and contour (19 + 7) / 8 = 3.
        const auto groups = [](std::uint32_t n, std::uint32_t edge) {
            const std::uint32_t g = (n + edge - 1) / edge;
            return std::array<std::uint32_t, 3>{g, g, g};
        };
        const auto programs = korvel_test::terrain_programs(net.shared().limits.params);
        korvel_test::run_terrain_slot_pass(runner, net, slot, programs.sphere_density, {5, 6, 7},
                                           push, groups(r, 4));
        korvel_test::run_terrain_slot_pass(runner, net, slot, programs.hermite, {0, 1, 2, 3, 4, 5},
                                           push, groups(r - 1, 8));
        korvel_test::run_terrain_slot_pass(runner, net, slot, programs.contour, {0, 1, 2, 3, 4},
                                           push, groups(r, 8));
    }
};

TEST_F(SurfaceNetSlots, SphereJobReadsBackAsAClosedOutwardMesh) {
    // Declared before the net and so destroyed after it, since the net is created from the
    // runner's sets.
    korvel_test::ComputeRunner runner(device(), command_pool(), queue());
    auto shared = SurfaceNetShared::create(device());
    ASSERT_TRUE(shared.ok()) << shared.error().name();
    auto net = SurfaceNet::create(device(), runner.sets(), kSurfaceNetChunkSize, 2, *shared);
    ASSERT_TRUE(net.ok()) << net.error().name();
    ASSERT_EQ(net->slots().size(), 2u);
    EXPECT_EQ(net->slots()[0].vertices->size(), surface_net_slot_sizes(16).vertex_bytes);
    EXPECT_EQ(net->slots()[1].samples->size(), surface_net_slot_sizes(16).sample_bytes);

    ChunkParams params;
    params.config = {1, 1, 1, 19};  // 16 cells, margin 1
    mesh(runner, *net, 0, params);
    const auto mesh_back = net->read_back_mesh(0);
    ASSERT_TRUE(mesh_back.ok());
    ASSERT_TRUE(mesh_back->has_value());
    // The first star unwraps the result and the second the optional. m refers into mesh_back, so
    // it is valid only while that lives.
    const MeshReadback& m = **mesh_back;
    const auto vertices = read_all<SurfaceNetVertex>(*m.vertex_buffer);
    const auto indices = read_all<std::uint32_t>(*m.index_buffer);
    ASSERT_EQ(vertices.size(), m.vertex_count);
    ASSERT_EQ(indices.size(), m.index_count);
    ASSERT_GT(m.index_count, 0u);

    const std::array<float, 3> centre{9.13f, 8.79f, 9.07f};
    float worst = 0;
    for (const SurfaceNetVertex& v : vertices) {
        const std::array<float, 3> d{v.vertex[0] - centre[0], v.vertex[1] - centre[1],
                                     v.vertex[2] - centre[2]};
        const float len = std::hypot(d[0], d[1], d[2]);
        worst = std::max(worst, std::fabs(len - 5.3f));
        EXPECT_GT(d[0] * v.normal[0] + d[1] * v.normal[1] + d[2] * v.normal[2], 0.0f);
    }
    EXPECT_LT(worst, 0.05f) << "cells from the sphere";

    // Counts triangle edges by direction. In a closed mesh with consistent winding, two
    // neighbouring faces walk their shared edge in opposite directions, so a directed edge occurs
    // once and its reverse occurs too.
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> directed;
    std::set<std::uint32_t> used;
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const std::uint32_t* tri = &indices[t];
        for (int k = 0; k < 3; ++k) {
            // Must come before the vertex lookups below, which use these indices unchecked.
            ASSERT_LT(tri[k], vertices.size());
            used.insert(tri[k]);
            ++directed[{tri[k], tri[(k + 1) % 3]}];
        }
        const auto& a = vertices[tri[0]];
        const auto& b = vertices[tri[1]];
        const auto& c = vertices[tri[2]];
        const std::array<float, 3> e1{b.vertex[0] - a.vertex[0], b.vertex[1] - a.vertex[1],
                                      b.vertex[2] - a.vertex[2]};
        const std::array<float, 3> e2{c.vertex[0] - a.vertex[0], c.vertex[1] - a.vertex[1],
                                      c.vertex[2] - a.vertex[2]};
        // The cross product of two sides is the face normal that the winding gives. It is left
        // unnormalised because only the sign of its dot product with the vertex normals is tested.
        const std::array<float, 3> n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                     e1[0] * e2[1] - e1[1] * e2[0]};
        float along = 0;
        for (int k = 0; k < 3; ++k) {
            along += n[k] * (a.normal[k] + b.normal[k] + c.normal[k]);
        }
        EXPECT_GT(along, 0.0f) << "a face against its vertex normals";
    }
    std::size_t edges = 0;
    for (const auto& [e, uses] : directed) {
        EXPECT_EQ(uses, 1);
        EXPECT_EQ(directed.count({e.second, e.first}), 1u) << "an edge without a second face";
        // An edge is stored in both directions, so only the entry with the smaller index first is
        // counted.
        edges += e.first < e.second;
    }
    // Euler's formula: vertices - edges + faces is 2 for a closed surface shaped like a sphere, as
    // in a tetrahedron with 4 - 6 + 4. Only vertices that some face uses are counted.
    EXPECT_EQ(int(used.size()) - int(edges) + int(indices.size() / 3), 2);

    // A slot without a surface reads back as nothing; counters past the buffers are cut.
    const auto empty = net->read_back_mesh(1);
    ASSERT_TRUE(empty.ok());
    EXPECT_FALSE(empty->has_value());
    // No job ran on slot 1, so these counts are purely made up. They must be cut to one vertex and
    // six indices per cell, which keeps the copy within the slot's buffers.
    put(*net->slots()[1].vertex_counter, std::vector<std::uint32_t>{0xFFFFFFF0u});
    put(*net->slots()[1].index_counter, std::vector<std::uint32_t>{0xFFFFFFF0u});
    const auto clamped = net->read_back_mesh(1);
    ASSERT_TRUE(clamped.ok() && clamped->has_value());
    EXPECT_EQ((*clamped)->vertex_count, surface_net_slot_sizes(16).cells);
    EXPECT_EQ((*clamped)->index_count, surface_net_slot_sizes(16).cells * 6);
    EXPECT_EQ((*clamped)->vertex_buffer->size(), surface_net_slot_sizes(16).vertex_bytes);

    EXPECT_EQ(validation_message_count(), 0);
}

TEST_F(SurfaceNetSlots, DefaultsAreEightSlotsOnSharedResourcesOfTheirOwn) {
    korvel_test::ComputeRunner runner(device(), command_pool(), queue());
    auto first = SurfaceNet::with_defaults(device(), runner.sets(), kSurfaceNetChunkSize);
    ASSERT_TRUE(first.ok()) << first.error().name();
    EXPECT_EQ(first->chunk_size(), kSurfaceNetChunkSize);
    ASSERT_EQ(first->slots().size(), 8u);
    EXPECT_EQ(first->slots()[7].samples->size(), surface_net_slot_sizes(16).sample_bytes);
    ASSERT_TRUE(first->shared().layout && first->shared().param_buffer);
    EXPECT_EQ(first->shared().edit_buffer->size(), kSurfaceNetEditBufferBytes);
    // Starts as ones so that the zeros compared below can only come from the read.
    std::vector<std::uint32_t> head(64, 1);
    ASSERT_TRUE(first->shared().edit_buffer->read(0, head.data(), head.size() * 4).ok());
    EXPECT_EQ(head, std::vector<std::uint32_t>(64, 0)) << "zero-filled";
    EXPECT_EQ(validation_message_count(), 0);
}

}  // namespace
}  // namespace core::vulkan
