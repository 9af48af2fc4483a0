#pragma once

// Render-object descriptions of plain coloured quads, for tests that draw with the
// frame_color test shaders (VertexPosColor records).

#include "vulkan/records/render_object_desc.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace korvel_test {

// Six VertexPosColor records of a quad from the left edge to clip x `right`, over the full
// height, in one colour.
std::vector<float> color_quad_vertices(float right, std::array<float, 4> color);

// That quad as an object of `pipeline`: not indexed, one instance, visible, casting no shadow
// and without uniforms (so without an object set).
core::vulkan::RenderObjectDesc color_quad(std::uint64_t id, std::string pipeline, float right,
                                          std::array<float, 4> color);

}  // namespace korvel_test
