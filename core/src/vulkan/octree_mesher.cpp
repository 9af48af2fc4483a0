/*
 * Plans an octree build and works on its results on the CPU, without Vulkan calls or state of its
 * own. Before a build, octree_header supplies the limits and octree_build_steps lists the passes
 * in the order they must be recorded. For the results, the header's counters show whether a limit
 * was hit, the read counts bound how much may be copied, and the remaining helpers build vertices,
 * correct triangle order, drop small pieces and dump the tree.
 */
#include "vulkan/octree_mesher.h"

#include <algorithm>
#include <bit>

namespace core::vulkan {

// Missing words stay zero and surplus ones are dropped. The capacities are written after the copy,
// so they replace whatever the caller had in those places.
std::array<std::uint32_t, kOctreeHeaderWords> octree_header(std::span<const std::uint32_t> words,
                                                            bool direct) {
    std::array<std::uint32_t, kOctreeHeaderWords> header{};
    std::copy_n(words.begin(), std::min<std::size_t>(words.size(), header.size()), header.begin());
    header[kOctreeHeaderNodeCapacity] = kOctreeNodeCapacity;
    header[kOctreeHeaderSlotCapacity] = direct ? kOctreeDirectSlotCapacity : kOctreeSlotCapacity;
    header[kOctreeHeaderListCapacity] = kOctreeListCapacity;
    return header;
}

// Negative counts pass here and become 0 in octree_level_count.
bool octree_levels_valid(std::int32_t levels) {
    return levels <= static_cast<std::int32_t>(kOctreeMaxLevels);
}

std::uint32_t octree_level_count(std::int32_t levels) {
    // The sign is tested before the cast; -1 would otherwise turn into 4294967295 and be clamped
    // to the maximum instead of 0.
    return levels < 0 ? 0u : std::min(static_cast<std::uint32_t>(levels), kOctreeMaxLevels);
}

// Gives 24 steps plus two per level, and one more for a direct build: 3 levels make 30 or 31.
// Floats travel as raw bits because the push block holds 32-bit integers.
std::vector<OctreeStep> octree_build_steps(std::uint32_t levels, float root_extent,
                                           std::int32_t vertex_constant_a,
                                           std::int32_t vertex_constant_b, bool direct,
                                           bool color_from_position, std::uint32_t index_capacity) {
    using P = OctreeStep::Pipeline;
    std::vector<OctreeStep> steps;
    const auto add = [&](P pipeline, OctreePush push, int indirect, bool split = false) {
        steps.push_back({pipeline, push, indirect, split});
    };
    add(P::Build, {0, 0, 0, 0}, -1);
    for (std::uint32_t i = 0; i < levels; ++i) {
        // The extent halves per level: a root of 64 gives 64, 32, 16.
        const float extent = root_extent / static_cast<float>(1u << i);
        add(P::Build, {1, i & 1, std::bit_cast<std::uint32_t>(extent), 0}, 0);
        add(P::Build, {2, i, 0, 0}, -1);
    }
    for (int pass = 0; pass < 6; ++pass) {
        // Only the first of the six rounds starts a new submission. With the splits before the
        // vertex and ring passes, that makes four submissions.
        add(P::Build, {2, 0, 0, 1}, -1, pass == 0);
        add(P::Build, {3, 0, 0, 0}, 12);
        add(P::Build, {4, 0, 0, 0}, 12);
    }
    add(P::Build, {2, 0, 0, 1}, -1);
    add(P::Build, {6, 0, 0, 0}, 12);
    add(P::Build, {2, 0, 0, 2}, -1);
    add(P::Vertex,
        {0, static_cast<std::uint32_t>(vertex_constant_b), 1,
         static_cast<std::uint32_t>(vertex_constant_a)},
        24, true);
    if (direct) {
        add(P::Build, {7, 0, 0, color_from_position ? 1u : 0u}, 24);
    }
    add(P::Ring, {0, std::bit_cast<std::uint32_t>(1.0f), index_capacity, 1}, 36, true);
    return steps;
}

bool octree_capacity_exceeded(std::span<const std::uint32_t, kOctreeHeaderWords> h) {
    // A node count equal to its capacity already counts as exceeded, while slots may fill theirs
    // exactly: at a capacity of 100, 100 nodes fail and 100 slots pass.
    if (h[kOctreeHeaderNodeCapacity] <= h[kOctreeHeaderNodes] ||
        h[kOctreeHeaderSlotCapacity] < h[kOctreeHeaderSlots]) {
        return true;
    }
    for (std::uint32_t l = 0; l < kOctreeMaxLevels; ++l) {
        if (h[kOctreeHeaderLevelCounts + l] >= h[kOctreeHeaderListCapacity]) {
            return true;
        }
    }
    return false;
}

// The counters can run past the buffers, so both counts are cut to what fits. An absent ring count
// is treated as zero and raises no warning.
OctreeReadCounts octree_read_counts(std::uint32_t indices_written,
                                    std::optional<std::uint32_t> rings_without_vertex,
                                    std::uint32_t vertices, std::uint32_t index_capacity,
                                    std::uint64_t position_bytes, std::uint64_t normal_bytes) {
    OctreeReadCounts out;
    out.indices = std::min(indices_written, index_capacity);
    out.ring_warning = indices_written > index_capacity || rings_without_vertex.value_or(0) != 0;
    // Positions and normals take four floats, 16 bytes, per vertex. With 1600 and 800 bytes there
    // is room for 50, so 60 reported vertices become 50 and are marked as clamped.
    const std::uint64_t room = std::min(position_bytes, normal_bytes) / 16;
    out.vertices = static_cast<std::uint32_t>(std::min<std::uint64_t>(vertices, room));
    out.vertices_clamped = out.vertices < vertices;
    return out;
}

std::vector<OctreeVertex> octree_vertices(std::span<const float> positions,
                                          std::span<const float> normals, std::uint32_t count,
                                          bool color_from_position) {
    const std::size_t n = std::min<std::size_t>({count, positions.size() / 4, normals.size() / 4});
    std::vector<OctreeVertex> out(n);
    for (std::size_t v = 0; v < n; ++v) {
        std::copy_n(positions.begin() + 4 * v, 4, out[v].position.begin());
        std::copy_n(normals.begin() + 4 * v, 4, out[v].normal.begin());
        out[v].color = color_from_position
                           ? std::array<float, 4>{out[v].position[0], out[v].position[1],
                                                  out[v].position[2], 1.0f}
                           : std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f};
    }
    return out;
}

// Turns each triangle so that its face normal agrees with the sum of its vertex normals. For
// corners (0,0,0), (1,0,0), (0,1,0) the face is (0,0,1); with normals of (0,0,-1) the dot product
// is -3, and the last two indices swap.
void octree_fix_winding(std::span<const OctreeVertex> vertices,
                        std::vector<std::uint32_t>& indices) {
    const std::size_t v = vertices.size();
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const std::uint32_t a = indices[t];
        const std::uint32_t b = indices[t + 1];
        const std::uint32_t c = indices[t + 2];
        // Degenerate triangles have no direction and out-of-range ones cannot be looked up; both
        // stay in the list unchanged.
        if (a == b || b == c || a == c || a >= v || b >= v || c >= v) {
            continue;
        }
        const auto& pa = vertices[a].position;
        const auto& pb = vertices[b].position;
        const auto& pc = vertices[c].position;
        const std::array<float, 3> e1{pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
        const std::array<float, 3> e2{pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
        const std::array<float, 3> face{e1[1] * e2[2] - e1[2] * e2[1],
                                        e1[2] * e2[0] - e1[0] * e2[2],
                                        e1[0] * e2[1] - e1[1] * e2[0]};
        float dot = 0.0f;
        for (int k = 0; k < 3; ++k) {
            dot +=
                face[k] * (vertices[a].normal[k] + vertices[b].normal[k] + vertices[c].normal[k]);
        }
        if (dot < 0.0f) {
            std::swap(indices[t + 1], indices[t + 2]);
        }
    }
}

// Joins vertices that share a triangle with union-find, counts triangles per component and keeps
// the large ones in their original order. Triangles with an index out of range are dropped.
std::vector<std::uint32_t> octree_filter_components(std::uint32_t vertex_count,
                                                    std::span<const std::uint32_t> indices) {
    if (vertex_count == 0 || indices.size() < 3) {
        return {indices.begin(), indices.end()};
    }
    std::vector<std::uint32_t> parent(vertex_count);
    for (std::uint32_t i = 0; i < vertex_count; ++i) {
        parent[i] = i;
    }
    const auto find = [&](std::uint32_t x) {
        while (parent[x] != x) {
            // Pointing each visited vertex at its grandparent shortens the chains, which keeps
            // later lookups fast.
            parent[x] = parent[parent[x]];
            x = parent[x];
        }
        return x;
    };
    const auto valid = [&](std::size_t t) {
        return indices[t] < vertex_count && indices[t + 1] < vertex_count &&
               indices[t + 2] < vertex_count;
    };
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        if (valid(t)) {
            const std::uint32_t ra = find(indices[t]);
            // The first corner's root stays a root through both joins, so it need not be looked up
            // again.
            parent[find(indices[t + 1])] = ra;
            parent[find(indices[t + 2])] = ra;
        }
    }
    std::vector<std::uint32_t> count(vertex_count, 0);
    std::uint32_t max = 0;
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        if (valid(t)) {
            max = std::max(max, ++count[find(indices[t])]);
        }
    }
    std::vector<std::uint32_t> kept;
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        if (valid(t)) {
            const std::uint32_t c = count[find(indices[t])];
            // The largest component survives even below the threshold, so a small mesh does not
            // vanish. Ties all stay: if 5, 5 and 2 are all below it, both fives are kept.
            if (c >= kOctreeKeepTriangles || c == max) {
                kept.insert(kept.end(), indices.begin() + t, indices.begin() + t + 3);
            }
        }
    }
    return kept;
}

// Packs the node count, up to 64 header words, then 8 and 16 words per node into one list. Two
// nodes with full inputs give 1 + 64 + 16 + 32 = 113 words; short inputs are not padded.
std::vector<std::uint32_t> octree_tree_dump(std::span<const std::uint32_t> header,
                                            std::span<const std::uint32_t> nodes,
                                            std::span<const std::uint32_t> node_data) {
    const std::uint32_t n =
        header.empty() ? 0u : std::min(header[kOctreeHeaderNodes], kOctreeNodeCapacity);
    std::vector<std::uint32_t> out{n};
    out.insert(out.end(), header.begin(),
               header.begin() + std::min<std::size_t>(64, header.size()));
    const auto take = [&](std::span<const std::uint32_t> from, std::uint64_t words) {
        out.insert(out.end(), from.begin(),
                   from.begin() +
                       static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(words, from.size())));
    };
    take(nodes, 8ull * n);
    take(node_data, 16ull * n);
    return out;
}

}  // namespace core::vulkan
