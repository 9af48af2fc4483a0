#pragma once

#include <glm/vec3.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace core::base {

// The occupancy cells of a body parameter buffer, kept for box tests. Immutable once made,
// so one grid serves any number of threads.
struct OccupancyGrid {
    std::vector<bool> occupied;  // cell order ((ix * Y) + iy) * Z + iz
    std::uint32_t x = 0, y = 0, z = 0;
    glm::vec3 origin{0.0f};
    float cell_size = 0.0f;

    // Whether any occupied cell touches the box widened by one cell on every side.
    bool box_occupied(glm::vec3 box_min, glm::vec3 box_max) const;
};

// Null when the buffer holds no usable occupancy grid.
std::shared_ptr<const OccupancyGrid> body_occupancy_query(std::span<const float> params);

}  // namespace core::base
