#pragma once

// What the scene shader tests share: the object block a scene widget writes for an idle node,
// a tap and a held press on top of it, a one-quad scene drawing a shader, and pixel comparisons
// of RGBA read-backs.

#include "support/offscreen_render_test.h"

#include "engine/scene.h"
#include "scenes/object_params.h"
#include "scenes/scene_quad.h"
#include "util/embedded.h"

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvel_test {

using Pixels = std::vector<std::uint8_t>;

struct ShaderSize {
    std::uint32_t width;
    std::uint32_t height;
};

// One quad scene as its builder and widget set it up.
struct QuadShader {
    std::string slug;
    const core::util::EmbeddedBlob& fragment;
    drelvane::SceneTexture texture = drelvane::SceneTexture::None;
    glm::vec4 bg{0.0f};   // what the scene's widget writes there
    bool raised = false;  // drawn at z = 1, as the Warp widget places it
};

// "<build dir>/<name>", made when missing.
std::filesystem::path scene_png_dir(const std::string& name);

// The block a scene widget writes for an idle node covering the whole viewport.
drelvane::ObjectParams idle_params(ShaderSize size, float time, glm::vec4 bg);

// A tap at `at` (0..1 over the node) `age` seconds ago, the pointer lifted at once.
drelvane::ObjectParams tapped(drelvane::ObjectParams params, glm::vec2 at, float age);

// The pointer held down at `at` for `seconds`, without a ripple.
drelvane::ObjectParams held(drelvane::ObjectParams params, glm::vec2 at, float seconds);

// An unlock `age` seconds ago.
drelvane::ObjectParams unlocked(drelvane::ObjectParams params, float age);

// One entity of the unit quad stretched over a size.width × size.height viewport.
core::engine::Scene quad_scene(const QuadShader& shader, ShaderSize size,
                               const drelvane::ObjectParams& params);

std::uint8_t channel(const Pixels& p, ShaderSize size, std::uint32_t x, std::uint32_t y, int c);

// The largest difference in any colour channel of one pixel.
int pixel_difference(const Pixels& a, const Pixels& b, std::size_t pixel);

// Share of pixels whose colour differs by more than `steps` in some channel.
double changed_share(const Pixels& a, const Pixels& b, int steps);

// Share of the pixels within `radius` short sides of `at` (0..1 over the picture) whose colour
// differs by more than `steps`.
double changed_near(const Pixels& a, const Pixels& b, ShaderSize size, glm::vec2 at, int steps,
                    float radius = 0.2f);

// The largest change of a pixel farther than `distance` short sides from `at`.
int largest_change_beyond(const Pixels& a, const Pixels& b, ShaderSize size, glm::vec2 at,
                          float distance);

// Brightness of `locked` over that of `awake`, counting only the channels of `awake` from
// `darkest` up to below 255: a clipped channel, or one so dark that rounding outweighs the
// factor, says nothing of it.
double dimmed_share(const Pixels& awake, const Pixels& locked, int darkest);

// A scene's picture: opaque, of many colours and a wide range of brightness, and `later` (the
// same a second on) differs from it.
void expect_lively(const Pixels& now, const Pixels& later, ShaderSize size);

// Each of `pictures` differs from every other in at least a fifth of its pixels.
void expect_all_differ(const std::vector<Pixels>& pictures, const std::vector<std::string>& names);

// Sizes whose pixel centres fall on the exact centre and on the edges, where divisions by a
// distance or a size meet zero.
inline constexpr std::array<ShaderSize, 6> kEdgeSizes = {
    {{1, 1}, {2, 2}, {3, 3}, {320, 180}, {180, 320}, {321, 181}}};

// What shows that a render drew anything: its target clears to transparent black.
enum class DrawnBy : std::uint8_t { Alpha, AnyChannel };

// Every channel of an R32G32B32A32_SFLOAT render of `size` is finite (the first bad one is
// named), and something was drawn; `what` names the case.
void expect_finite_render(const std::vector<std::uint8_t>& bytes, ShaderSize size, DrawnBy drawn,
                          const std::string& what);

// Renders scene shaders offscreen and writes every picture as a PNG under the build tree, in
// the folder `folder`.
class SceneShaderFixture : public OffscreenRenderTest {
  protected:
    Pixels render(const QuadShader& shader, ShaderSize size, const drelvane::ObjectParams& params,
                  const std::string& tag, const std::string& folder);
};

}  // namespace korvel_test
