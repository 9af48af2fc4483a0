/*
 * Reads the occupancy cells out of a body parameter buffer and answers box queries on them.
 * body_occupancy_query checks the header and the size before it unpacks one flag per cell, and
 * box_occupied then works on that grid without needing the buffer again.
 */
#include "base/body_builder/body_occupancy.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

#include "base/body_builder/body_builder.h"
#include "util/saturating.h"

namespace core::base {

namespace {

// Ignores the lowest bit and the second-highest flag bit, so only a cell written as empty
// counts as empty.
constexpr std::uint32_t kCellCompareMask = 0x40FFFFFEu;
// The builder's empty pattern 0x00FFFFFF masks to this value, while its occupied pattern
// 0x40FFFFFF masks to 0x40FFFFFE.
constexpr std::uint32_t kEmptyCellCompare = 0x00FFFFFEu;

}  // namespace

// Each axis range is half open. A box from 2.5 to 3.2 cells gives first 1 and end 5, so cells 1 to
// 4 are searched. A box far outside the grid leaves an empty range and the answer is false.
bool OccupancyGrid::box_occupied(glm::vec3 box_min, glm::vec3 box_max) const {
    const std::uint32_t counts[3] = {x, y, z};
    std::int64_t first[3];
    std::int64_t end[3];
    for (int axis = 0; axis < 3; ++axis) {
        first[axis] = std::max<std::int64_t>(0, util::saturating_cast<std::int64_t>(std::floor(
                                                    (box_min[axis] - origin[axis]) / cell_size)) -
                                                    1);
        end[axis] = std::min<std::int64_t>(util::saturating_cast<std::int64_t>(std::ceil(
                                               (box_max[axis] - origin[axis]) / cell_size)) +
                                               1,
                                           counts[axis]);
    }
    for (std::int64_t ix = first[0]; ix < end[0]; ++ix) {
        for (std::int64_t iy = first[1]; iy < end[1]; ++iy) {
            for (std::int64_t iz = first[2]; iz < end[2]; ++iz) {
                const std::size_t cell =
                    (static_cast<std::size_t>(ix) * y + static_cast<std::size_t>(iy)) * z +
                    static_cast<std::size_t>(iz);
                if (occupied[cell]) {
                    return true;
                }
            }
        }
    }
    return false;
}

std::shared_ptr<const OccupancyGrid> body_occupancy_query(std::span<const float> params) {
    // The negated comparisons also turn away NaN. The size test has to come first, since the
    // others read header slots.
    if (params.size() < kBodyParamsHeaderFloats || !(params[17] >= 0.0f) || !(params[13] > 0.0f)) {
        return nullptr;
    }
    const std::uint32_t x = util::saturating_cast<std::uint32_t>(params[14]);
    const std::uint32_t y = util::saturating_cast<std::uint32_t>(params[15]);
    const std::uint32_t z = util::saturating_cast<std::uint32_t>(params[16]);
    // Zero counts must be gone before the divisions below.
    if (x == 0 || y == 0 || z == 0) {
        return nullptr;
    }
    // Compared by division so counts that claim more cells than memory holds cannot wrap.
    const std::size_t records = (params.size() - kBodyParamsHeaderFloats) / 3;
    if (records / x / y < z) {
        return nullptr;
    }
    auto grid = std::make_shared<OccupancyGrid>();
    grid->x = x;
    grid->y = y;
    grid->z = z;
    grid->origin = glm::vec3(params[10], params[11], params[12]);
    grid->cell_size = params[13];
    // Cannot wrap, because the check above has bounded the product by the number of stored
    // records.
    const std::size_t cells = std::size_t{x} * y * z;
    grid->occupied.resize(cells);
    for (std::size_t i = 0; i < cells; ++i) {
        // The flag is the middle float of each record. Records and cells share one order, so i
        // serves both.
        const auto bits = std::bit_cast<std::uint32_t>(params[kBodyParamsHeaderFloats + 3 * i + 1]);
        grid->occupied[i] = (bits & kCellCompareMask) != kEmptyCellCompare;
    }
    return grid;
}

}  // namespace core::base
