/*
 * Bounds each feature by a sphere, marks the cells that those spheres and their mirror images in x
 * cover, and flattens the cells and the feature data into one float vector. The steps of
 * build_body_params depend on each other: the spheres set the box, the box sets the cell counts,
 * and marking needs both. Section offsets go into the header as the sections are appended, so a
 * section cannot move without its offset write. body_occupancy_query reads the grid part back and
 * relies on the same slots, cell order and flag bits.
 */
#include "base/body_builder/body_builder.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/body_builder/body_feature.h"
#include "base/body_builder/body_feature_grid.h"
#include "platform/environment.h"
#include "util/log.h"
#include "util/saturating.h"

namespace core::base {

namespace {

constexpr const char* kTarget = "core::base::body_builder";

// Added to every occupancy sphere so a surface that blends outward stays inside the grid.
constexpr float kOccupancyPadding = 0.012f;

// Rounds up so a partly covered last cell still exists: an extent of 0.05 is 3.125 cells and gives
// 4. The minimum of 1 keeps the upper limit in clamped_cell from falling below 0.
std::uint32_t axis_cells(float lo, float hi) {
    const std::uint32_t count =
        util::saturating_cast<std::uint32_t>(std::ceil((hi - lo) / kOccupancyCellSize));
    return count == 0 ? 1 : count;
}

// A position on the upper face floors to one past the last cell and is pulled back. With lo 0 and
// 2 cells, position 0.032 floors to 2 and becomes 1.
std::int64_t clamped_cell(float position, float lo, std::uint32_t count) {
    const std::int64_t cell =
        util::saturating_cast<std::int64_t>(std::floor((position - lo) / kOccupancyCellSize));
    return std::clamp<std::int64_t>(cell, 0, std::int64_t{count} - 1);
}

bool extras_take_effect(const std::optional<std::span<const float>>& extra) {
    if (!extra || extra->size() < 2) {
        return false;
    }
    // Index 0 is left out of the test, so a block whose only non-zero value is the first one is
    // ignored. A NaN counts as non-zero here.
    return std::any_of(extra->begin() + 1, extra->end(), [](float v) { return v != 0.0f; });
}

// The cell size of the feature grid; a value that cannot size a grid falls back.
float feature_grid_cell() {
    const std::optional<std::string> text = platform::env_var(kFeatureGridCellVariable);
    if (!text || text->empty()) {
        return kDefaultFeatureGridCell;
    }
    char* end = nullptr;
    const float value = std::strtof(text->c_str(), &end);
    // The whole text has to parse, so "0.01x" falls back instead of being read as 0.01. Writing
    // the last test as a negation is harmless for NaN, which isfinite has already turned away.
    if (end != text->c_str() + text->size() || !std::isfinite(value) || !(value > 0.0f)) {
        return kDefaultFeatureGridCell;
    }
    return value;
}

struct Grid {
    std::uint32_t x = 1, y = 1, z = 1;
    // z runs fastest, then y, then x. With y = 3 and z = 4, cell (1, 2, 3) is (1 * 3 + 2) * 4 + 3
    // = 23. OccupancyGrid::box_occupied uses the same order.
    std::size_t index(std::size_t ix, std::size_t iy, std::size_t iz) const {
        return (ix * y + iy) * z + iz;
    }
};

}  // namespace

// One formula serves all feature types: the length of the size vector plus blend and padding.
// Sizes 0.03, 0.04 and 0 with blend 0.01 give 0.05 + 0.01 + 0.012 = 0.072.
std::optional<BodyBoundSphere> feature_bound_sphere(std::span<const float> features,
                                                    std::size_t index) {
    if (index >= body_feature_count(features)) {
        return std::nullopt;
    }
    const float* f = features.data() + body_feature_offset(index);
    const float a = f[kFeatureSize];
    const float b = f[kFeatureSize + 1];
    const float c = f[kFeatureSize + 2];
    return BodyBoundSphere{glm::vec3(f[0], f[1], f[2]),
                           std::sqrt(a * a + b * b + c * c) + f[kFeatureBlend] + kOccupancyPadding};
}

std::vector<float> build_body_params(std::span<const float> features,
                                     std::optional<std::span<const float>> extra, float margin) {
    const auto started = std::chrono::steady_clock::now();

    const std::size_t n = body_feature_count(features);
    std::vector<BodyBoundSphere> spheres;
    spheres.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The dereference relies on n being the same count that feature_bound_sphere checks the
        // index against.
        spheres.push_back(*feature_bound_sphere(features, i));
    }

    // Without features the box stays one cell at the origin, before any margin, so the grid is
    // never empty.
    glm::vec3 lo(0.0f);
    glm::vec3 hi(kOccupancyCellSize);
    if (!spheres.empty()) {
        lo = glm::vec3(std::numeric_limits<float>::infinity());
        hi = -lo;
        for (const BodyBoundSphere& s : spheres) {
            const glm::vec3 c = s.centre;
            const float r = s.radius;
            // The body is mirrored in x, so each sphere counts twice.
            lo.x = std::min({lo.x, c.x - r, -c.x - r});
            // A sphere at x = 0.1 with radius 0.05 gives -0.15 to 0.15, so the box comes out
            // symmetric in x.
            hi.x = std::max({hi.x, c.x + r, r - c.x});
            lo.y = std::min(lo.y, c.y - r);
            hi.y = std::max(hi.y, c.y + r);
            lo.z = std::min(lo.z, c.z - r);
            hi.z = std::max(hi.z, c.z + r);
        }
    }
    const float m = std::max(margin, 0.0f);
    // Only the box grows here, not the spheres. The added room stays unmarked unless the dilation
    // below reaches it.
    lo.x -= m;
    hi.x += m;

    Grid grid{axis_cells(lo.x, hi.x), axis_cells(lo.y, hi.y), axis_cells(lo.z, hi.z)};
    const std::uint32_t counts[3] = {grid.x, grid.y, grid.z};
    // The first factor is widened so the product is formed in std::size_t, not in 32 bits.
    const std::size_t cells = std::size_t{grid.x} * grid.y * grid.z;

    std::vector<char> occupied(cells, 0);
    // Marks the whole block of cells around the sphere's bounding box, corners included, which is
    // coarser than the ball but needs no distance test. Both ends of each range are inclusive.
    auto mark_sphere = [&](glm::vec3 c, float r) {
        std::int64_t first[3];
        std::int64_t last[3];
        for (int axis = 0; axis < 3; ++axis) {
            first[axis] = clamped_cell(c[axis] - r, lo[axis], counts[axis]);
            last[axis] = clamped_cell(c[axis] + r, lo[axis], counts[axis]);
        }
        for (std::int64_t ix = first[0]; ix <= last[0]; ++ix) {
            for (std::int64_t iy = first[1]; iy <= last[1]; ++iy) {
                for (std::int64_t iz = first[2]; iz <= last[2]; ++iz) {
                    occupied[grid.index(static_cast<std::size_t>(ix), static_cast<std::size_t>(iy),
                                        static_cast<std::size_t>(iz))] = 1;
                }
            }
        }
    };
    for (const BodyBoundSphere& s : spheres) {
        mark_sphere(s.centre, s.radius);
        mark_sphere(glm::vec3(-s.centre.x, s.centre.y, s.centre.z), s.radius);
    }

    const bool with_extra = extras_take_effect(extra);
    if (with_extra) {
        // A margin of 0.04 is 2.5 cells, rounded up to 3, so the reach in x is 5 cells. In y and z
        // it stays at 2.
        const std::int64_t reach_x =
            util::saturating_cast<std::int64_t>(std::ceil(m / kOccupancyCellSize)) + 2;
        const std::int64_t reach_yz = 2;
        // The scan reads this copy while it writes to occupied. Reading the live array would let
        // freshly marked cells spread again and flood the grid in scan direction.
        const std::vector<char> before = occupied;
        for (std::int64_t ix = 0; ix < grid.x; ++ix) {
            for (std::int64_t iy = 0; iy < grid.y; ++iy) {
                for (std::int64_t iz = 0; iz < grid.z; ++iz) {
                    if (!before[grid.index(static_cast<std::size_t>(ix),
                                           static_cast<std::size_t>(iy),
                                           static_cast<std::size_t>(iz))]) {
                        continue;
                    }
                    const std::int64_t x1 = std::min<std::int64_t>(ix + reach_x, grid.x - 1);
                    const std::int64_t y1 = std::min<std::int64_t>(iy + reach_yz, grid.y - 1);
                    const std::int64_t z1 = std::min<std::int64_t>(iz + reach_yz, grid.z - 1);
                    for (std::int64_t x = std::max<std::int64_t>(ix - reach_x, 0); x <= x1; ++x) {
                        for (std::int64_t y = std::max<std::int64_t>(iy - reach_yz, 0); y <= y1;
                             ++y) {
                            for (std::int64_t z = std::max<std::int64_t>(iz - reach_yz, 0); z <= z1;
                                 ++z) {
                                occupied[grid.index(static_cast<std::size_t>(x),
                                                    static_cast<std::size_t>(y),
                                                    static_cast<std::size_t>(z))] = 1;
                            }
                        }
                    }
                }
            }
        }
    }

    // Slots not written below stay 0. That includes the offsets in slots 1 and 3 when their
    // section is absent, and slot 17, which body_occupancy_query requires to be at least 0.
    std::vector<float> out(kBodyParamsHeaderFloats, 0.0f);
    out.reserve(kBodyParamsHeaderFloats + 3 * cells);
    out[0] = -1.0f;
    out[10] = lo.x;
    out[11] = lo.y;
    out[12] = lo.z;
    out[13] = kOccupancyCellSize;
    out[14] = static_cast<float>(grid.x);
    out[15] = static_cast<float>(grid.y);
    out[16] = static_cast<float>(grid.z);
    out[19] = 0.012f;
    out[20] = 0.006f;
    out[24] = 0.002f;
    // Walks the cells in Grid::index order. The flag sits in the middle float as raw bits, since a
    // numeric conversion would change the pattern the reader masks.
    for (char cell : occupied) {
        out.push_back(0.0f);
        out.push_back(std::bit_cast<float>(cell ? kOccupiedCellBits : kEmptyCellBits));
        out.push_back(0.0f);
    }

    if (with_extra) {
        // The offset is taken before the first push, so it points at the biased value. With 2
        // cells and no other section it is 25 + 6 = 31.
        out[3] = static_cast<float>(out.size());
        out.push_back((*extra)[0] + kExtraBlockBias);
        // The block has a fixed length: missing values are filled with 0 and values past index 64
        // are dropped.
        for (std::size_t i = 1; i <= kExtraBlockValues; ++i) {
            out.push_back(i < extra->size() ? (*extra)[i] : 0.0f);
        }
    }

    if (!features.empty()) {
        std::vector<float> section = build_feature_grid(
            std::vector<float>(features.begin(), features.end()), feature_grid_cell());
        // Must be read before the insert, so that it is where the section begins. Slot 2 then
        // copies the count as the section's header claims it, not cut to the stored records.
        out[1] = static_cast<float>(out.size());
        out[2] = section.size() > kBodyHeaderCount ? section[kBodyHeaderCount] : 0.0f;
        out.insert(out.end(), section.begin(), section.end());
    }

    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    KLOG_INFO(kTarget, "body params built: {} cells, {} floats, {} ms", cells, out.size(),
              elapsed.count());
    return out;
}

// Without extra values there is no dilation and no extra block, and the box is not widened.
std::vector<float> build_body_params_plain(std::span<const float> features) {
    return build_body_params(features, std::nullopt, 0.0f);
}

std::vector<float> body_params_from_bytes(std::span<const std::uint8_t> bytes) {
    std::vector<float> out;
    out.reserve(bytes.size() / 4);
    // Assembling by shifts makes the result independent of the host's byte order: 00 00 80 3F
    // becomes 1.0. Ten bytes give two floats.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        const std::uint32_t bits = std::uint32_t{bytes[i]} | (std::uint32_t{bytes[i + 1]} << 8) |
                                   (std::uint32_t{bytes[i + 2]} << 16) |
                                   (std::uint32_t{bytes[i + 3]} << 24);
        out.push_back(std::bit_cast<float>(bits));
    }
    return out;
}

}  // namespace core::base
