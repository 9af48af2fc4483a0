#include "vulkan/quad_cover.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace core::vulkan {

namespace {

// Sample positions lie at least 1/8 pixel inside a pixel's edge (1 and 4 samples), so a
// square that reaches this close to the viewport's edges reaches all of them, and one that
// fits the viewport exactly passes despite rounding.
constexpr float kMarginPixels = 1.0f / 16.0f;

Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 out{};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a[k * 4 + r] * b[c * 4 + k];
            }
            out[c * 4 + r] = sum;
        }
    }
    return out;
}

struct Point {
    float x;
    float y;
};

float cross(Point o, Point a, Point b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

}  // namespace

Mat4 mat4_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
    Mat4 m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (bytes.size() >= offset + sizeof(Mat4)) {
        std::memcpy(m.data(), bytes.data() + offset, sizeof(Mat4));
    }
    return m;
}

bool is_unit_square_mesh(std::span<const std::uint8_t> vertices, std::uint32_t stride,
                         std::uint32_t vertex_count, std::span<const std::uint32_t> indices) {
    if (vertex_count != 4 || stride < 3 * sizeof(float) ||
        vertices.size() < std::size_t(stride) * 4 || indices.size() != 6) {
        return false;
    }
    // Corner number: bit 0 for x = 1, bit 1 for y = 1.
    std::array<int, 4> corner{};
    unsigned seen = 0;
    for (std::size_t v = 0; v < 4; ++v) {
        std::array<float, 3> p{};
        std::memcpy(p.data(), vertices.data() + v * stride, sizeof(p));
        if ((p[0] != 0.0f && p[0] != 1.0f) || (p[1] != 0.0f && p[1] != 1.0f) || p[2] != 0.0f) {
            return false;
        }
        corner[v] = (p[0] == 1.0f ? 1 : 0) | (p[1] == 1.0f ? 2 : 0);
        seen |= 1u << corner[v];
    }
    if (seen != 0xFu) {
        return false;
    }
    unsigned first = 0;
    unsigned second = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        if (indices[i] >= 4) {
            return false;
        }
        (i < 3 ? first : second) |= 1u << corner[indices[i]];
    }
    // Each triangle three distinct corners and the two left-out corners opposite, so that the
    // triangles meet along the other diagonal.
    const unsigned out = (0xFu & ~first) | (0xFu & ~second);
    if (std::popcount(first) != 3 || std::popcount(second) != 3 || (out != 0x9u && out != 0x6u)) {
        return false;
    }
    // Both wound like the square's edge (0,0), (1,0), (1,1), (0,1), so both face one way.
    for (std::size_t t = 0; t < 6; t += 3) {
        const auto at = [&](std::size_t i) {
            const int c = corner[indices[t + i]];
            return Point{float(c & 1), float(c >> 1)};
        };
        if (!(cross(at(0), at(1), at(2)) > 0.0f)) {
            return false;
        }
    }
    return true;
}

bool unit_square_covers_viewport(const Mat4& proj, const Mat4& view, const Mat4& model, float width,
                                 float height, VkCullModeFlags cull_mode, VkFrontFace front_face) {
    if (!(width > 2.0f * kMarginPixels) || !(height > 2.0f * kMarginPixels)) {
        return false;
    }
    const Mat4 m = multiply(proj, multiply(view, model));
    // The square's corners in the order of its edge: (0,0), (1,0), (1,1), (0,1).
    constexpr std::array<std::array<float, 2>, 4> kCorners = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    std::array<Point, 4> pixel{};
    for (std::size_t i = 0; i < 4; ++i) {
        const float u = kCorners[i][0];
        const float v = kCorners[i][1];
        const float x = m[0] * u + m[4] * v + m[12];
        const float y = m[1] * u + m[5] * v + m[13];
        const float z = m[2] * u + m[6] * v + m[14];
        const float w = m[3] * u + m[7] * v + m[15];
        // Depth clipping keeps 0 <= z <= w; the square is flat, so its corners decide.
        if (!(w > 0.0f) || !(z >= 0.0f) || !(z <= w) || !std::isfinite(x) || !std::isfinite(y)) {
            return false;
        }
        pixel[i] = {(x / w + 1.0f) * 0.5f * width, (y / w + 1.0f) * 0.5f * height};
    }
    // A convex outline holds a rectangle when it holds the rectangle's corners.
    const std::array<Point, 4> probes = {{{kMarginPixels, kMarginPixels},
                                          {width - kMarginPixels, kMarginPixels},
                                          {width - kMarginPixels, height - kMarginPixels},
                                          {kMarginPixels, height - kMarginPixels}}};
    float winding = 0.0f;
    for (const Point& probe : probes) {
        for (std::size_t i = 0; i < 4; ++i) {
            const float side = cross(pixel[i], pixel[(i + 1) % 4], probe);
            if (side == 0.0f || (winding != 0.0f && (side > 0.0f) != (winding > 0.0f))) {
                return false;
            }
            winding = side;
        }
    }
    // The viewport does not flip y, so a positive area here is clockwise on screen: the
    // front face of VK_FRONT_FACE_CLOCKWISE.
    const bool front = (winding > 0.0f) == (front_face == VK_FRONT_FACE_CLOCKWISE);
    const VkCullModeFlags culled = front ? VK_CULL_MODE_FRONT_BIT : VK_CULL_MODE_BACK_BIT;
    return (cull_mode & culled) == 0;
}

}  // namespace core::vulkan
