/*
 * Sorts features into the cells of a uniform grid and appends that grid to the feature list.
 * build_feature_grid first checks that the header agrees with the data, then gathers one index
 * list per cell, using feature_bound_radius to decide which cells a feature reaches. The lists are
 * then flattened into a grid header, one record of three floats per cell, and a shared index area.
 * BodySdf reads this layout back, so the order of the parts and the cell order must match there.
 */
#include "base/body_builder/body_feature_grid.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "base/body_builder/body_feature.h"
#include "util/saturating.h"

namespace core::base {

namespace {

// Padding so a feature whose surface just touches a cell edge still lands in that cell.
constexpr float kBoundPadding = 0.0005f;
// Half the diagonal of a unit cube: a cell centre this far (in cells) from a sphere still
// lets the sphere reach into the cell.
constexpr double kHalfCellDiagonal = 0.8661;

// The extra cell gives a point exactly on the upper bound a cell of its own. From 0 to 1 with cell
// 0.25 there are 5 cells, and position 1 falls into cell 4, the last.
std::uint32_t axis_cells(double lo, double hi, double cell) {
    const double count = std::ceil((hi - lo) / cell) + 1.0;
    return std::max<std::uint32_t>(util::saturating_cast<std::uint32_t>(count), 1);
}

}  // namespace

// The index is not checked, so the caller must pass one whose record lies inside the list. How the
// three sizes combine depends on the type field.
float feature_bound_radius(std::span<const float> features, std::size_t index) {
    const float* f = features.data() + body_feature_offset(index);
    const float a = f[kFeatureSize];
    const float b = f[kFeatureSize + 1];
    const float c = f[kFeatureSize + 2];
    const float k = f[kFeatureBlend];
    float r = 0.0f;
    switch (util::saturating_cast<std::uint8_t>(f[kFeatureType])) {
        case 1:
            // Sizes 0.1, 0.02 and 0.03 with blend 0.01 give 0.03 + 0.1 + 0.01 = 0.14, before the
            // padding.
            r = std::max(b, c) + a + k;
            break;
        case 2:
            r = std::sqrt(a * a + b * b + c * c) + k;
            break;
        case 3:
            r = std::sqrt(a * a + b * b) + k;
            break;
        case 4:
            r = a + b + k;
            break;
        case 5: {
            const float m = std::max(b, c);
            r = std::sqrt(m * m + a * a) + k;
            break;
        }
        // Sizes 0.1, 0.1 and 0.02 with blend 0.01 give 0.1 * (0.5 + 1) = 0.15. The lower limit of
        // 0.0001 keeps a zero size from dividing by zero.
        case 0:
            // An ellipsoid's blend reaches further the flatter it is.
            r = std::max({a, b, c}) * (k / std::max(std::min({a, b, c}), 0.0001f) + 1.0f);
            break;
        default:
            r = std::max({a, b, c}) + k;
            break;
    }
    return r + kBoundPadding;
}

std::vector<float> build_feature_grid(std::vector<float> features, float cell_size) {
    if (features.size() < kBodyHeaderFloats) {
        return features;
    }
    const std::uint64_t n = body_header_count(features);
    if (n < kFeatureGridMinFeatures) {
        return features;
    }
    const float stated_length = features[kBodyHeaderDataLength];
    // A stated length of 0 means that the whole list is feature data with no tail behind it.
    // Otherwise the length must land exactly on the end of the records, which for 65 features is 8
    // + 20 * 65 = 1308.
    const double data_length =
        stated_length == 0.0f ? static_cast<double>(features.size()) : stated_length;
    const std::size_t feature_end = body_feature_offset(n);
    // A stated length past the list's end would make the copy read beyond it.
    if (data_length != static_cast<double>(feature_end) || feature_end > features.size() ||
        !(cell_size > 0.0f) || !std::isfinite(cell_size)) {
        return features;
    }

    const double s = cell_size;
    const double lo[3] = {features[0], features[1], features[2]};
    const std::uint32_t counts[3] = {axis_cells(lo[0], features[3], s),
                                     axis_cells(lo[1], features[4], s),
                                     axis_cells(lo[2], features[5], s)};
    const std::size_t cells = std::size_t{counts[0]} * counts[1] * counts[2];

    std::vector<std::vector<std::uint32_t>> per_cell(cells);
    std::vector<float> section(features.begin(),
                               features.begin() + static_cast<std::ptrdiff_t>(feature_end));
    for (std::size_t i = 0; i < n; ++i) {
        const float bound = feature_bound_radius(features, i);
        float* f = section.data() + body_feature_offset(i);
        // The radius goes into the copy that is returned; the input list keeps its old value.
        f[kFeatureBoundRadius] = bound;
        const double centre[3] = {f[0], f[1], f[2]};
        // Measured from the feature's centre to a cell's centre. With cell 0.01 and bound 0.05 it
        // is about 0.0587.
        const double reach = s * kHalfCellDiagonal + bound;
        std::int64_t first[3];
        std::int64_t last[3];
        // Clamping to the grid leaves first above last for a feature wholly outside it, so the
        // loops below do not run and no cell lists it.
        for (int axis = 0; axis < 3; ++axis) {
            first[axis] = std::max<std::int64_t>(0, util::saturating_cast<std::int64_t>(std::floor(
                                                        (centre[axis] - bound - lo[axis]) / s)));
            last[axis] = std::min<std::int64_t>(util::saturating_cast<std::int64_t>(std::floor(
                                                    (centre[axis] + bound - lo[axis]) / s)),
                                                std::int64_t{counts[axis]} - 1);
        }
        for (std::int64_t ix = first[0]; ix <= last[0]; ++ix) {
            const double dx = lo[0] + (static_cast<double>(ix) + 0.5) * s - centre[0];
            for (std::int64_t iy = first[1]; iy <= last[1]; ++iy) {
                const double dy = lo[1] + (static_cast<double>(iy) + 0.5) * s - centre[1];
                for (std::int64_t iz = first[2]; iz <= last[2]; ++iz) {
                    const double dz = lo[2] + (static_cast<double>(iz) + 0.5) * s - centre[2];
                    // The index ranges describe a box around the sphere; this drops the cells near
                    // its corners that the sphere cannot reach.
                    if (std::sqrt(dx * dx + dy * dy + dz * dz) > reach) {
                        continue;
                    }
                    const std::size_t cell =
                        (static_cast<std::size_t>(ix) * counts[1] + static_cast<std::size_t>(iy)) *
                            counts[2] +
                        static_cast<std::size_t>(iz);
                    // Features are visited in ascending order, so each cell's list is ascending
                    // too, the same relative order that a full scan uses.
                    per_cell[cell].push_back(static_cast<std::uint32_t>(i));
                }
            }
        }
    }

    std::size_t indices = 0;
    for (const auto& list : per_cell) {
        indices += list.size();
    }
    const std::size_t tail_from =
        stated_length == 0.0f ? features.size() : static_cast<std::size_t>(stated_length);
    section.reserve(section.size() + kFeatureGridHeaderFloats + 3 * cells + indices +
                    (features.size() - tail_from));
    // Eight floats: the grid minimum, the cell size, the three counts and their product. BodySdf
    // checks the product against the counts before it uses the grid.
    section.insert(section.end(), {features[0], features[1], features[2], cell_size,
                                   static_cast<float>(counts[0]), static_cast<float>(counts[1]),
                                   static_cast<float>(counts[2]), static_cast<float>(cells)});
    std::size_t start = 0;
    for (const auto& list : per_cell) {
        // Split so each part stays an exact integer in a float.
        section.push_back(static_cast<float>(start / kFeatureGridStartSplit));
        // A start of 10000 is stored as 2 and 1808, and the reader forms 2 * 4096 + 1808.
        section.push_back(static_cast<float>(start % kFeatureGridStartSplit));
        section.push_back(static_cast<float>(list.size()));
        start += list.size();
    }
    // Must walk the cells in the same order as the loop above, because the stored starts are
    // running totals of these list sizes.
    for (const auto& list : per_cell) {
        for (std::uint32_t index : list) {
            section.push_back(static_cast<float>(index));
        }
    }
    if (stated_length != 0.0f) {
        // Set before the tail is appended, so the length covers the records and the grid and marks
        // where the tail begins. A list that stated 0 keeps its 0.
        section[kBodyHeaderDataLength] = static_cast<float>(section.size());
        section.insert(section.end(), features.begin() + static_cast<std::ptrdiff_t>(tail_from),
                       features.end());
    }
    return section;
}

}  // namespace core::base
