#pragma once

#include <vulkan/vulkan_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace core::vulkan {

// A mat4 as std140 lays it out: column-major floats.
using Mat4 = std::array<float, 16>;

// The matrix stored at `offset` in `bytes`; the identity when the bytes end before it.
Mat4 mat4_at(std::span<const std::uint8_t> bytes, std::size_t offset);

// The mesh is the unit square: four vertices at (0,0), (1,0), (0,1) and (1,1) in the first two
// floats of each (z 0), drawn as two triangles that share a diagonal, so that between them
// they fill the square, each wound like the edge (0,0), (1,0), (1,1), (0,1).
bool is_unit_square_mesh(std::span<const std::uint8_t> vertices, std::uint32_t stride,
                         std::uint32_t vertex_count, std::span<const std::uint32_t> indices);

// Whether the unit square placed by proj * view * model reaches every sample of a viewport of
// `width` x `height` pixels: in front of the camera, inside the depth range, over every pixel
// centre and multisample position, and not culled by `cull_mode`. False when in doubt.
bool unit_square_covers_viewport(const Mat4& proj, const Mat4& view, const Mat4& model, float width,
                                 float height, VkCullModeFlags cull_mode, VkFrontFace front_face);

}  // namespace core::vulkan
