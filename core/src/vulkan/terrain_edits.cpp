/*
 * Keeps carved spheres as sampled distances in chunks and answers point queries from them.
 * apply_sphere turns a sphere into a range of chunks, creates absent ones through find_or_create
 * and lowers their samples in carve_chunk. A chunk's index is its place in coords, table_positions
 * and samples alike, and it stays fixed because chunks are not removed. sample_carve finds a chunk
 * through index_of, while chunk_samples copies out its grid and table entry for upload.
 */
#include "vulkan/terrain_edits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "util/saturating.h"

namespace core::vulkan {
namespace {

constexpr std::uint32_t kTableMask = kEditTableEntries - 1;

// Per-axis chunk range of an edit, already cut to the coordinates a key can name.
struct AxisRange {
    std::int64_t lo = 0;
    std::int64_t hi = -1;
};

// Multiplying by 0.0625 divides by the 16-unit chunk side. For an edit wholly outside the key
// range the cut leaves lo above hi, so the loops do not run: centre 9600 with reach 2.8 gives lo
// 599 and hi 511.
AxisRange chunk_range(float centre, float reach) {
    const auto lo = util::saturating_cast<std::int32_t>(std::floor((centre - reach) * 0.0625f));
    const auto hi = util::saturating_cast<std::int32_t>(std::floor((centre + reach) * 0.0625f));
    return {std::max<std::int64_t>(lo, kEditCoordMin), std::min<std::int64_t>(hi, kEditCoordMax)};
}

float mix(float a, float b, float t) {
    return a * (1.0f - t) + b * t;
}

// The noise that roughens a carved sphere's surface by at most 7.2 % of its radius.
float edit_noise(float px, float py, float pz) {
    float t = 0.7f * std::sin(0.83f * pz - 0.47f * px);
    t += std::sin(0.71f * px + 1.3f) * std::cos(0.93f * py + 0.4f);
    t += 0.35f * std::sin(1.9f * py + 1.4f * pz);
    return t;
}

}  // namespace

std::optional<std::uint32_t> terrain_chunk_key(EditChunkCoord c) {
    const auto in_range = [](std::int32_t v) { return v >= kEditCoordMin && v <= kEditCoordMax; };
    if (!in_range(c.x) || !in_range(c.y) || !in_range(c.z)) {
        return std::nullopt;
    }
    const auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v - kEditCoordMin); };
    // Each shifted coordinate lies in 0 to 1023 and fills 10 bits, so distinct chunks get distinct
    // keys, all below 2^30.
    return u(c.x) << 20 | u(c.y) << 10 | u(c.z);
}

// The product wraps at 32 bits and the shift keeps its top 14 bits, giving 0 to 16,383 to match
// the table's size; a different kEditTableEntries needs a different shift. Key 1 gives 10,125.
std::uint32_t edit_table_hash(std::uint32_t key) {
    return (key * 0x9E3779B1u) >> 18;
}

std::size_t TerrainEdits::CoordHash::operator()(const EditChunkCoord& c) const {
    // find_or_create and sample_carve look up coordinates before any range check, so those without
    // a key need a hash too. No such chunk is stored, so the search just misses.
    const auto key = terrain_chunk_key(c);
    return key ? *key : static_cast<std::size_t>(c.x) * 73856093u ^ c.y * 19349663u ^ c.z;
}

TerrainEdits& TerrainEdits::instance() {
    static TerrainEdits store;
    return store;
}

TerrainEdits::TerrainEdits() {
    auto store = store_.write();
    // Zero marks a free entry, and the table needs its full size before find_or_create probes it.
    store->table.assign(kEditTableEntries, 0);
}

std::optional<std::uint32_t> TerrainEdits::find_or_create(Store& store, EditChunkCoord c) {
    if (const auto found = store.index_of.find(c); found != store.index_of.end()) {
        return found->second;
    }
    const auto key = terrain_chunk_key(c);
    if (!key || store.coords.size() >= kEditChunkLimit) {
        return std::nullopt;
    }
    const auto index = static_cast<std::uint32_t>(store.coords.size());
    // Fewer than a fifth of the entries are ever used, so a free one is always found.
    std::uint32_t position = edit_table_hash(*key);
    while (store.table[position] != 0) {
        position = (position + 1) & kTableMask;
    }
    // The low half holds the key plus one, so that key 0 does not look like a free entry; the high
    // half holds the index. Key 5 at index 2 is stored as 0x0000000200000006.
    store.table[position] = std::uint64_t{*key + 1} | std::uint64_t{index} << 32;
    store.table_positions.push_back(position);
    store.coords.push_back(c);
    store.index_of.emplace(c, index);
    // This can move the existing grids, so a pointer into samples must be taken after it, as
    // carve_chunk does.
    store.samples.resize(store.samples.size() + kEditChunkSamples, kEditUntouched);
    return index;
}

bool TerrainEdits::carve_chunk(Store& store, std::uint32_t index, std::array<float, 3> q, float r,
                               float reach) {
    const EditChunkCoord c = store.coords[index];
    float* grid = store.samples.data() + std::size_t{index} * kEditChunkSamples;
    bool changed = false;
    for (std::uint32_t k = 0; k < kEditChunkSide; ++k) {
        for (std::uint32_t j = 0; j < kEditChunkSide; ++j) {
            for (std::uint32_t i = 0; i < kEditChunkSide; ++i) {
                // World positions feed both distance and noise, so samples shared by neighbours
                // agree when both are carved: sample 16 of chunk 0 and sample 0 of chunk 1 both
                // lie at 16.
                const float px = static_cast<float>(kEditChunkWorldSize * c.x + std::int32_t(i));
                const float py = static_cast<float>(kEditChunkWorldSize * c.y + std::int32_t(j));
                const float pz = static_cast<float>(kEditChunkWorldSize * c.z + std::int32_t(k));
                const float dx = px - q[0];
                const float dy = py - q[1];
                const float dz = pz - q[2];
                const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
                if (dist > reach) {
                    continue;
                }
                const float t = edit_noise(px, py, pz);
                // The noise stays within 2.05 either way, so the factor on r runs from about 0.85
                // to 1.15. For r = 10 the surface lies at most 11.5 units out, inside the reach of
                // 14.5.
                const float d = std::clamp(dist - ((t * 0.45f) * 0.16f + 1.0f) * r, -kEditUntouched,
                                           kEditUntouched);
                float& stored = grid[i + kEditChunkSide * j + kEditChunkSide * kEditChunkSide * k];
                // Keeping the smaller distance joins overlapping spheres, and repeating a sphere
                // reports no change.
                if (stored > d) {
                    stored = d;
                    changed = true;
                }
            }
        }
    }
    return changed;
}

std::vector<std::uint32_t> TerrainEdits::apply_sphere(std::array<float, 3> centre, float radius) {
    std::vector<std::uint32_t> changed;
    if (!std::isfinite(centre[0]) || !std::isfinite(centre[1]) || !std::isfinite(centre[2]) ||
        !std::isfinite(radius) || radius < 0.0f) {
        return changed;
    }
    const float reach = 1.3f * radius + 1.5f;
    // A finite radius can still overflow here: 3e38 times 1.3 exceeds the float range. A radius of
    // 0 passes and can lower samples within 1.5 units.
    if (!std::isfinite(reach)) {
        return changed;
    }
    const AxisRange rx = chunk_range(centre[0], reach);
    const AxisRange ry = chunk_range(centre[1], reach);
    const AxisRange rz = chunk_range(centre[2], reach);
    const auto visit_order = [](const EditChunkCoord& c) { return std::tuple(c.z, c.y, c.x); };
    const auto in_range = [&](const EditChunkCoord& c) {
        return c.x >= rx.lo && c.x <= rx.hi && c.y >= ry.lo && c.y <= ry.hi && c.z >= rz.lo &&
               c.z <= rz.hi;
    };

    auto store = store_.write();
    const auto visit = [&](EditChunkCoord c) {
        const auto index = find_or_create(*store, c);
        if (!index) {
            return;
        }
        // The count rises once the chunk exists, even if carve_chunk then changes nothing, as for
        // a corner of the box that the sphere misses; that chunk still takes one of the 3,072
        // places. The release pairs with the acquire in has_edits, which takes no lock.
        edit_count_.store(static_cast<std::uint32_t>(store->coords.size()),
                          std::memory_order_release);
        if (carve_chunk(*store, *index, centre, radius, reach)) {
            changed.push_back(*index);
        }
    };
    // Walk the range until the store is full; from then on only stored chunks can change, so
    // the rest of a huge range is covered by walking those in the same order instead.
    for (std::int64_t z = rz.lo; z <= rz.hi; ++z) {
        for (std::int64_t y = ry.lo; y <= ry.hi; ++y) {
            for (std::int64_t x = rx.lo; x <= rx.hi; ++x) {
                const EditChunkCoord c{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                                       static_cast<std::int32_t>(z)};
                if (store->coords.size() < kEditChunkLimit) {
                    visit(c);
                    continue;
                }
                // Chunks before c were visited already, hence the order test. A copy is sorted
                // because the order of coords defines the chunk indices. The widest range has
                // 1024^3 chunks, over a billion, against 3,072 stored ones.
                std::vector<EditChunkCoord> rest;
                for (const EditChunkCoord& s : store->coords) {
                    if (in_range(s) && visit_order(s) >= visit_order(c)) {
                        rest.push_back(s);
                    }
                }
                std::sort(rest.begin(), rest.end(), [&](const auto& a, const auto& b) {
                    return visit_order(a) < visit_order(b);
                });
                for (const EditChunkCoord& s : rest) {
                    visit(s);
                }
                return changed;
            }
        }
    }
    return changed;
}

float TerrainEdits::sample_carve(std::array<float, 3> p) const {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
        return kEditUntouched;  // no stored chunk can hold it
    }
    const EditChunkCoord c{util::saturating_cast<std::int32_t>(std::floor(p[0] * 0.0625f)),
                           util::saturating_cast<std::int32_t>(std::floor(p[1] * 0.0625f)),
                           util::saturating_cast<std::int32_t>(std::floor(p[2] * 0.0625f))};
    auto store = store_.read();
    if (!store) {
        return kEditUntouched;
    }
    const auto found = store->index_of.find(c);
    if (found == store->index_of.end()) {
        return kEditUntouched;
    }
    const std::array<std::int32_t, 3> chunk{c.x, c.y, c.z};
    std::array<std::uint32_t, 3> i0{};
    std::array<float, 3> f{};
    for (int a = 0; a < 3; ++a) {
        const float local = p[a] - static_cast<float>(kEditChunkWorldSize * chunk[a]);
        // Clamping to 15 keeps the next sample, 16, inside the grid. For p = -1e-10 the chunk is
        // -1 and local rounds to 16, so the cell is 15 with a fraction of 1, which reads sample
        // 16.
        const float cell = std::clamp(std::floor(local), 0.0f, 15.0f);
        i0[a] = static_cast<std::uint32_t>(cell);
        f[a] = local - cell;
    }
    // Points at the cell's lowest corner: cell (1, 2, 3) lies 1 + 17 * (2 + 17 * 3) = 902 floats
    // into the grid.
    const float* s = store->samples.data() + std::size_t{found->second} * kEditChunkSamples +
                     i0[0] + kEditChunkSide * (i0[1] + kEditChunkSide * i0[2]);
    constexpr std::uint32_t kY = kEditChunkSide;
    constexpr std::uint32_t kZ = kEditChunkSide * kEditChunkSide;
    const float x00 = mix(s[0], s[1], f[0]);
    const float x10 = mix(s[kY], s[kY + 1], f[0]);
    const float x01 = mix(s[kZ], s[kZ + 1], f[0]);
    const float x11 = mix(s[kZ + kY], s[kZ + kY + 1], f[0]);
    return mix(mix(x00, x10, f[1]), mix(x01, x11, f[1]), f[2]);
}

std::vector<std::uint32_t> TerrainEdits::chunk_indices() const {
    std::vector<std::uint32_t> indices;
    if (auto store = store_.read()) {
        indices.resize(store->coords.size());
        for (std::uint32_t n = 0; n < indices.size(); ++n) {
            indices[n] = n;
        }
    }
    return indices;
}

std::optional<EditChunkSamples> TerrainEdits::chunk_samples(std::uint32_t index) const {
    auto store = store_.read();
    if (!store || index >= store->coords.size()) {
        return std::nullopt;
    }
    EditChunkSamples out;
    out.table_slot = store->table_positions[index];
    const std::uint64_t entry = store->table[out.table_slot];
    // Puts the lowest byte first whatever the host's byte order, so the key half comes before the
    // index half.
    for (std::size_t b = 0; b < out.entry.size(); ++b) {
        out.entry[b] = static_cast<std::uint8_t>(entry >> (8 * b));
    }
    const auto first = store->samples.begin() + std::ptrdiff_t{index} * kEditChunkSamples;
    out.samples.assign(first, first + kEditChunkSamples);
    return out;
}

}  // namespace core::vulkan
