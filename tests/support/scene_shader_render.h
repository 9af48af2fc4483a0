#pragma once

// What the scene shader GPU tests share: the object block a scene widget writes for an idle,
// tapped or pressed node, a Scene holding one quad entity of a scene shader, and pixel
// comparisons of the renders read back.

#include "support/offscreen_scene_render.h"
#include "support/vulkan_fixture.h"

#include "engine/scene.h"
#include "object_params.h"
#include "scene_quad.h"
#include "util/embedded.h"

#include <glm/glm.hpp>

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

// One scene shader as its builder sets it up.
struct QuadShader {
    const char* slug;
    const core::util::EmbeddedBlob& fragment;
    drelvane::SceneTexture texture;
    glm::vec4 bg;  // what the scene's widget writes there
    bool raised;   // drawn at z = 1, as the Warp widget places it
};

// The block a scene widget writes for an idle node covering the whole viewport.
drelvane::ObjectParams idle_params(ShaderSize size, float time, glm::vec4 bg);

// A tap at `at` (0..1 over the node) `age` seconds ago, the pointer lifted at once.
drelvane::ObjectParams tapped(drelvane::ObjectParams params, glm::vec2 at, float age);

// The pointer held down at `at` for `hold` seconds.
drelvane::ObjectParams pressed(drelvane::ObjectParams params, glm::vec2 at, float hold);

core::engine::Scene quad_scene(const QuadShader& shader, ShaderSize size,
                               const drelvane::ObjectParams& params);

// The largest difference in any colour channel of one pixel.
int pixel_difference(const Pixels& a, const Pixels& b, std::size_t pixel);

// Share of pixels whose colour differs by more than `steps` in some channel.
double changed_share(const Pixels& a, const Pixels& b, int steps);

// Renders scene shaders offscreen and writes every picture as a PNG under the build tree, in
// the folder `folder`.
class SceneShaderFixture : public VulkanFixture {
  protected:
    void SetUp() override;
    void TearDown() override;

    Pixels render(const QuadShader& shader, ShaderSize size, const drelvane::ObjectParams& params,
                  const std::string& tag, const std::string& folder);

    std::optional<OffscreenSceneRender> renderer_;
};

}  // namespace korvel_test
