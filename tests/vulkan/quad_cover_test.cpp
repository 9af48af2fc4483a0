/*
 * Tests the decision whether a drawn quad covers the whole viewport. It has two halves: the mesh,
 * given as raw vertex bytes and indices, must be the unit square, and the matrices must then
 * stretch that square over the full viewport at a visible depth and with a facing that is not
 * culled. Both halves run from tables of named cases, whose GLM matrices and float arrays are
 * first turned into the plain forms the functions take. A last test reads a matrix out of a byte
 * block at an offset.
 */
#include "vulkan/quad_cover.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cstring>
#include <vector>

namespace {

using core::vulkan::Mat4;

// Copies sizeof(out) bytes, so Mat4 must be no larger than the 16 floats value_ptr points at.
// GLM's column-major order is kept as it is.
Mat4 mat(const glm::mat4& m) {
    Mat4 out{};
    std::memcpy(out.data(), glm::value_ptr(m), sizeof(out));
    return out;
}

// 20 is the size of five floats, which is also the stride the tests pass on. The arrays lie back
// to back, so one copy gives a tightly packed vertex buffer.
std::vector<std::uint8_t> vertex_bytes(const std::vector<std::array<float, 5>>& vertices) {
    std::vector<std::uint8_t> bytes(vertices.size() * 20);
    std::memcpy(bytes.data(), vertices.data(), bytes.size());
    return bytes;
}

const std::vector<std::array<float, 5>> kUnitSquare = {
    {0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {1, 1, 0, 1, 1}};

TEST(QuadCoverTest, UnitSquareMeshes) {
    struct Case {
        const char* name;
        std::vector<std::array<float, 5>> vertices;
        std::vector<std::uint32_t> indices;
        bool expected;
    };
    // The accepted cases split the square along either diagonal, with both triangles winding the
    // same way. In "triangles facing apart" 0,1,2 has a cross product of +1 and 1,2,3 one of -1,
    // so culling would drop half of the square. "One triangle twice" has six valid indices but
    // leaves the other half open.
    const std::vector<Case> cases = {
        {"the unit quad", kUnitSquare, {0, 1, 2, 2, 1, 3}, true},
        {"other diagonal", kUnitSquare, {0, 1, 3, 0, 3, 2}, true},
        {"one triangle twice", kUnitSquare, {0, 1, 2, 0, 1, 2}, false},
        {"a corner repeated", kUnitSquare, {0, 1, 1, 2, 1, 3}, false},
        {"triangles facing apart", kUnitSquare, {0, 1, 2, 1, 2, 3}, false},
        {"index past the mesh", kUnitSquare, {0, 1, 2, 2, 1, 4}, false},
        {"too few indices", kUnitSquare, {0, 1, 2}, false},
        {"corner off the square",
         {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {1, 0.9f, 0, 1, 1}},
         {0, 1, 2, 2, 1, 3},
         false},
        {"a corner twice",
         {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {0, 1, 0, 1, 1}},
         {0, 1, 2, 2, 1, 3},
         false},
        {"off its plane",
         {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {1, 1, 1, 1, 1}},
         {0, 1, 2, 2, 1, 3},
         false},
    };
    for (const Case& c : cases) {
        const auto bytes = vertex_bytes(c.vertices);
        EXPECT_EQ(core::vulkan::is_unit_square_mesh(bytes, 20, std::uint32_t(c.vertices.size()),
                                                    c.indices),
                  c.expected)
            << c.name;
    }
    const auto bytes = vertex_bytes(kUnitSquare);
    // Sizes that disagree are refused: first no indices at all, then a span of 60 bytes that holds
    // three vertices of 20 while the call claims four.
    EXPECT_FALSE(core::vulkan::is_unit_square_mesh(bytes, 20, 3, std::vector<std::uint32_t>{}));
    EXPECT_FALSE(core::vulkan::is_unit_square_mesh({bytes.data(), 60}, 20, 4,
                                                   std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
}

TEST(QuadCoverTest, CoverOfTheViewport) {
    constexpr float kW = 640.0f;
    constexpr float kH = 480.0f;
    // The UI camera: y down on screen, depth -1..1 mapped onto 0..1.
    const glm::mat4 proj = glm::orthoRH_ZO(0.0f, kW, 0.0f, kH, -1.0f, 1.0f);
    const glm::mat4 full = glm::scale(glm::mat4(1.0f), {kW, kH, 1.0f});
    // Scales first and moves second, so the unit square ends up spanning at to at + size in
    // pixels.
    const auto placed = [&](glm::vec2 at, glm::vec2 size, float z = 0.0f) {
        return glm::scale(glm::translate(glm::mat4(1.0f), {at, z}), {size, 1.0f});
    };
    struct Case {
        const char* name;
        glm::mat4 proj;
        glm::mat4 model;
        VkCullModeFlags cull;
        bool expected;
    };
    // Depth comes out as 0.5 - z / 2, so z = 1.5 gives -0.25 and z = -1.5 gives 1.25, both outside
    // 0..1. The small rotation swings the corners by about 240 * 0.01 = 2.4 pixels, which bares
    // the viewport's corners. The mirrored square fills the same area with its winding reversed,
    // so the culling result flips. Negating the identity makes w -1 at each corner.
    const std::vector<Case> cases = {
        {"exactly the viewport", proj, full, VK_CULL_MODE_NONE, true},
        {"past every edge", proj, placed({-50, -50}, {kW + 100, kH + 100}), VK_CULL_MODE_NONE,
         true},
        {"a pixel short on the left", proj, placed({1, 0}, {kW - 1, kH}), VK_CULL_MODE_NONE, false},
        {"a tenth of a pixel short at the bottom", proj, placed({0, 0}, {kW, kH - 0.1f}),
         VK_CULL_MODE_NONE, false},
        {"rotated a little", proj,
         glm::translate(glm::mat4(1.0f), {kW / 2, kH / 2, 0}) *
             glm::rotate(glm::mat4(1.0f), 0.01f, {0, 0, 1}) * placed({-kW / 2, -kH / 2}, {kW, kH}),
         VK_CULL_MODE_NONE, false},
        {"in front of the near plane", proj, placed({0, 0}, {kW, kH}, 1.5f), VK_CULL_MODE_NONE,
         false},
        {"behind the far plane", proj, placed({0, 0}, {kW, kH}, -1.5f), VK_CULL_MODE_NONE, false},
        // With y down the unit square winds counter-clockwise on screen.
        {"front culled, faces away", proj, full, VK_CULL_MODE_FRONT_BIT, true},
        {"back culled", proj, full, VK_CULL_MODE_BACK_BIT, false},
        {"both culled", proj, full, VK_CULL_MODE_FRONT_AND_BACK, false},
        {"mirrored and front culled", proj,
         glm::translate(glm::mat4(1.0f), {kW, 0, 0}) * glm::scale(glm::mat4(1.0f), {-kW, kH, 1}),
         VK_CULL_MODE_FRONT_BIT, false},
        {"no area", proj, glm::scale(glm::mat4(1.0f), {kW, 0, 1}), VK_CULL_MODE_NONE, false},
        {"behind the eye (w below 0)", glm::mat4(-1.0f), full, VK_CULL_MODE_NONE, false},
    };
    for (const Case& c : cases) {
        // The second matrix stays the identity, so the model matrix alone places the square and
        // proj alone maps it to clip space.
        EXPECT_EQ(core::vulkan::unit_square_covers_viewport(mat(c.proj), mat(glm::mat4(1.0f)),
                                                            mat(c.model), kW, kH, c.cull,
                                                            VK_FRONT_FACE_COUNTER_CLOCKWISE),
                  c.expected)
            << c.name;
    }
    // A viewport without width is refused, even with matrices that pass at the normal size.
    EXPECT_FALSE(core::vulkan::unit_square_covers_viewport(mat(proj), mat(glm::mat4(1.0f)),
                                                           mat(full), 0.0f, kH, VK_CULL_MODE_NONE,
                                                           VK_FRONT_FACE_COUNTER_CLOCKWISE));
}

TEST(QuadCoverTest, MatrixFromBytes) {
    // A matrix takes 64 bytes, so offset 16 is the last one that fits into 80. Offset 20 would
    // need 84 bytes.
    std::vector<std::uint8_t> bytes(80, 0);
    const float two = 2.0f;
    std::memcpy(bytes.data() + 16, &two, sizeof(two));
    EXPECT_EQ(core::vulkan::mat4_at(bytes, 16)[0], 2.0f);
    // Too short: the identity, so a block without a matrix places the mesh unchanged.
    EXPECT_EQ(core::vulkan::mat4_at(bytes, 20), mat(glm::mat4(1.0f)));
}

}  // namespace
