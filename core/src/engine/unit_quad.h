#pragma once

#include <string>

#include "engine/mesh.h"

namespace core::engine {

// One corner of the unit quad: position and texture coordinate.
struct UnitQuadVertex {
    float position[3];
    float tex[2];
};

// The unit square (0, 0)..(1, 1), its texture coordinates the same, under `name`: the mesh that
// widgets and scenes stretch over their rectangle with an entity's scale and translation.
Mesh unit_quad_mesh(std::string name);

}  // namespace core::engine
