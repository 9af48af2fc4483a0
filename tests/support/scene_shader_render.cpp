/*
 * Builds uniform blocks for chosen interaction states, draws a shader with them on one quad, and
 * judges the resulting RGBA bytes. A test starts from idle_params and passes the block through
 * tapped, held or unlocked, each of which changes its own copy and returns it, so calls can be
 * nested. SceneShaderFixture::render wraps the block in quad_scene and hands that scene to
 * render_to_png with a file path. The comparisons then walk two pictures pixel by pixel, most of
 * them built on pixel_difference.
 */
#include "support/scene_shader_render.h"

#include "engine/camera_orthographic.h"
#include "engine/unit_quad.h"
#include "scenes/interaction_uniforms.h"
#include "scenes/noise.h"

#include <glm/geometric.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

namespace korvel_test {

std::filesystem::path scene_png_dir(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(KORVEL_BINARY_DIR) / name;
    std::filesystem::create_directories(dir);
    return dir;
}

drelvane::ObjectParams idle_params(ShaderSize size, float time, glm::vec4 bg) {
    const core::base::Rect node{0.0f, 0.0f, float(size.width), float(size.height)};
    drelvane::ObjectParams params;
    params.dim = {node.width, node.height, 0.0f, time};
    params.interaction =
        drelvane::compute_interaction_uniforms(core::engine::InteractionState{}, node, node, {});
    params.bg = bg;
    return params;
}

// Both strengths decay exponentially with age, event.x the faster: at age 0 they are 1 and 0.45,
// at age 1 about 0.41 and 0.04. Only ripple slot 0 is written, so a second call replaces the first
// tap instead of adding one.
drelvane::ObjectParams tapped(drelvane::ObjectParams params, glm::vec2 at, float age) {
    auto& u = params.interaction;
    u.ripples[0] = {at.x, at.y, age, std::exp(-0.9f * age)};
    u.event.x = 0.45f * std::exp(-2.4f * age);
    u.event.y = age;
    u.touch = {at.x, at.y, 0.0f, 0.0f};
    u.extra.z = 1.0f;
    return params;
}

// Leaves the ripple slots alone, so any already in params stay. Applied after tapped, it
// overwrites event.x, event.y and touch, which both functions write.
drelvane::ObjectParams held(drelvane::ObjectParams params, glm::vec2 at, float seconds) {
    auto& u = params.interaction;
    u.event.x = 1.0f;
    u.event.y = 100.0f;
    u.touch = {at.x, at.y, 0.0f, 0.0f};
    u.extra.w = seconds;
    return params;
}

// Writes two fields that neither tapped nor held touches, so it combines with them in either
// order.
drelvane::ObjectParams unlocked(drelvane::ObjectParams params, float age) {
    params.interaction.event.z = age;
    params.interaction.extra.y = age;
    return params;
}

// Mesh and pipeline names both derive from the slug, and the entity must be given the same names
// they were added under.
core::engine::Scene quad_scene(const QuadShader& shader, ShaderSize size,
                               const drelvane::ObjectParams& params) {
    core::engine::Scene scene(
        1, core::engine::CameraOrthographic(0.0f, 0.0f, float(size.width), float(size.height),
                                            -1.0f, 1.0f, 0.0f, true));
    const std::string mesh = shader.slug + "_mesh";
    const std::string pipeline = shader.slug + "_pipeline";
    scene.add_mesh(core::engine::unit_quad_mesh(mesh));
    scene.add_pipeline(drelvane::scene_quad_pipeline(pipeline, shader.fragment, shader.texture));
    auto entity = scene.entity<drelvane::ObjectParams>(mesh, pipeline);
    if (shader.texture == drelvane::SceneTexture::Noise) {
        drelvane::create_noise_texture();
        entity.with_texture(drelvane::kNoiseTexture);
    }
    entity.uniform = params;
    entity.transform.translation = {0.0f, 0.0f, shader.raised ? 1.0f : 0.0f};
    // The camera is given the picture's size in pixels, so the unit quad is scaled by that same
    // size to fill it.
    entity.transform.scale = {float(size.width), float(size.height), 1.0f};
    entity.casts_shadow = false;
    entity.build();
    return scene;
}

// Rows are packed without padding, four bytes a pixel: with width 320, channel 1 of pixel (2, 1)
// is byte (320 + 2) * 4 + 1 = 1289. x and y must lie inside size.
std::uint8_t channel(const Pixels& p, ShaderSize size, std::uint32_t x, std::uint32_t y, int c) {
    return p[(std::size_t(y) * size.width + x) * 4 + c];
}

// Alpha is ignored, and the channels are not summed: (10, 20, 30) against (12, 15, 30) gives 5.
int pixel_difference(const Pixels& a, const Pixels& b, std::size_t pixel) {
    int d = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        d = std::max(d, std::abs(int{a[pixel * 4 + c]} - int{b[pixel * 4 + c]}));
    }
    return d;
}

// The pixel count comes from a alone and b is read at the same indices, so both pictures must have
// the same size. A difference of exactly steps counts as unchanged.
double changed_share(const Pixels& a, const Pixels& b, int steps) {
    std::size_t changed = 0;
    const std::size_t count = a.size() / 4;
    for (std::size_t i = 0; i < count; ++i) {
        changed += pixel_difference(a, b, i) > steps ? 1 : 0;
    }
    return double(changed) / double(count);
}

namespace {

// Calls visit with each pixel's index and its distance from at, in units of the shorter side so
// that a radius means the same in portrait and landscape. Distances run from pixel centres: at
// 320x180 with at (0.5, 0.5), pixel (160, 90) is half a pixel off on both axes, 0.707 / 180 or
// about 0.004.
template <typename Visit>
void for_each_pixel_distance(ShaderSize size, glm::vec2 at, Visit visit) {
    const float short_side = float(std::min(size.width, size.height));
    const glm::vec2 centre = at * glm::vec2(size.width, size.height);
    for (std::uint32_t y = 0; y < size.height; ++y) {
        for (std::uint32_t x = 0; x < size.width; ++x) {
            visit(std::size_t(y) * size.width + x,
                  glm::length(glm::vec2(x + 0.5f, y + 0.5f) - centre) / short_side);
        }
    }
}

}  // namespace

double changed_near(const Pixels& a, const Pixels& b, ShaderSize size, glm::vec2 at, int steps,
                    float radius) {
    std::size_t changed = 0;
    std::size_t count = 0;
    for_each_pixel_distance(size, at, [&](std::size_t pixel, float d) {
        if (d < radius) {
            ++count;
            changed += pixel_difference(a, b, pixel) > steps ? 1 : 0;
        }
    });
    // A radius that catches no pixel centre gives 0, the same as no change.
    return count == 0 ? 0.0 : double(changed) / double(count);
}

int largest_change_beyond(const Pixels& a, const Pixels& b, ShaderSize size, glm::vec2 at,
                          float distance) {
    int largest = 0;
    for_each_pixel_distance(size, at, [&](std::size_t pixel, float d) {
        if (d > distance) {
            largest = std::max(largest, pixel_difference(a, b, pixel));
        }
    });
    return largest;
}

// Divides the sums instead of averaging ratios, so brighter channels weigh more: awake 100 and 200
// against locked 60 and 120 gives 180 / 300 = 0.6. The result is 0 when no channel qualifies.
double dimmed_share(const Pixels& awake, const Pixels& locked, int darkest) {
    double awake_sum = 0.0;
    double locked_sum = 0.0;
    for (std::size_t i = 0; i < awake.size() && i < locked.size(); ++i) {
        if (i % 4 != 3 && awake[i] >= darkest && awake[i] < 255) {
            awake_sum += awake[i];
            locked_sum += locked[i];
        }
    }
    return awake_sum == 0.0 ? 0.0 : locked_sum / awake_sum;
}

void expect_lively(const Pixels& now, const Pixels& later, ShaderSize size) {
    // The sizes are checked first because the loop and changed_share index by them. A failed
    // ASSERT leaves only this function; the calling test goes on.
    ASSERT_EQ(now.size(), std::size_t(size.width) * size.height * 4);
    ASSERT_EQ(later.size(), now.size());
    std::set<std::uint32_t> colours;
    int darkest = 3 * 255;
    int brightest = 0;
    for (std::size_t i = 0; i < now.size(); i += 4) {
        ASSERT_EQ(now[i + 3], 255) << "pixel " << i / 4 << " is not opaque";
        colours.insert(std::uint32_t(now[i]) << 16 | std::uint32_t(now[i + 1]) << 8 | now[i + 2]);
        const int sum = now[i] + now[i + 1] + now[i + 2];
        darkest = std::min(darkest, sum);
        brightest = std::max(brightest, sum);
    }
    EXPECT_GT(colours.size(), 100u);
    EXPECT_GT(brightest - darkest, 90);
    // At 320x180, 0.002 of 57600 pixels is 115.2, so at least 116 must change by more than 2
    // steps.
    EXPECT_GT(changed_share(now, later, 2), 0.002) << "a second later looks the same";
}

void expect_all_differ(const std::vector<Pixels>& pictures, const std::vector<std::string>& names) {
    for (std::size_t a = 0; a < pictures.size(); ++a) {
        // Starting at a + 1 compares each pair once and no picture with itself. names must run
        // parallel to pictures.
        for (std::size_t b = a + 1; b < pictures.size(); ++b) {
            EXPECT_GT(changed_share(pictures[a], pictures[b], 8), 0.2)
                << names[a] << " and " << names[b] << " look alike";
        }
    }
}

// Slug, size and tag form the file name, such as slug_320x180_tag.png, so renders that differ only
// in params need different tags to get separate files.
Pixels SceneShaderFixture::render(const QuadShader& shader, ShaderSize size,
                                  const drelvane::ObjectParams& params, const std::string& tag,
                                  const std::string& folder) {
    return render_to_png(
        quad_scene(shader, size, params), size.width, size.height,
        scene_png_dir(folder) / (shader.slug + "_" + std::to_string(size.width) + "x" +
                                 std::to_string(size.height) + "_" + tag + ".png"));
}

void expect_finite_render(const std::vector<std::uint8_t>& bytes, ShaderSize size, DrawnBy drawn,
                          const std::string& what) {
    std::vector<float> texels(bytes.size() / sizeof(float));
    ASSERT_EQ(texels.size(), std::size_t{size.width} * size.height * 4) << what;
    std::memcpy(texels.data(), bytes.data(), bytes.size());
    std::size_t bad = 0;
    std::size_t first = 0;
    float seen = 0.0f;
    for (std::size_t i = 0; i < texels.size(); ++i) {
        if (!std::isfinite(texels[i])) {
            // Keeps the index of the first bad value while the loop goes on counting the others.
            first = bad == 0 ? i : first;
            ++bad;
        } else if (drawn == DrawnBy::AnyChannel || i % 4 == 3) {
            seen = std::max(seen, std::abs(texels[i]));
        }
    }
    const std::string label =
        what + " " + std::to_string(size.width) + "x" + std::to_string(size.height);
    // Non-finite values never enter seen, so a picture made only of them would look empty; bad > 0
    // leaves that case to the next check.
    EXPECT_TRUE(bad > 0 || seen > 0.0f) << label << ": nothing drawn";
    // Turns the float index back into a position: at width 321, index 2573 is pixel 643, channel
    // 1, which is (1, 2).
    const std::size_t pixel = first / 4;
    EXPECT_EQ(bad, 0u) << label << ": first at (" << pixel % size.width << ", "
                       << pixel / size.width << ") channel " << first % 4 << " = " << texels[first];
}

}  // namespace korvel_test
