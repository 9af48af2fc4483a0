#pragma once

// Scene quad shaders drawn through a Scene with one quad entity, as a scene widget fills its
// object block, read back from an offscreen render and written as PNG files under the build tree.

#include "support/offscreen_scene_render.h"
#include "support/vulkan_fixture.h"

#include "engine/scene.h"
#include "object_params.h"
#include "scene_quad.h"
#include "util/embedded.h"

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvel_test {

using Pixels = std::vector<std::uint8_t>;

// One scene's fragment shader and what its builder and widget give it.
struct QuadShader {
    const char* slug;
    const core::util::EmbeddedBlob& fragment;
    drelvane::SceneTexture texture;
    glm::vec4 bg;  // what the scene's widget writes there
    bool raised;   // drawn at z = 1, as the Warp widget places it
};

struct PixelSize {
    std::uint32_t width;
    std::uint32_t height;
};

// The block a scene widget writes for an idle node covering the whole viewport.
drelvane::ObjectParams idle_params(PixelSize size, float time, glm::vec4 bg);

// A tap at `at` (0..1 over the node) `age` seconds ago, the pointer lifted at once.
drelvane::ObjectParams tapped(drelvane::ObjectParams params, glm::vec2 at, float age);

// The pointer held down at `at` for `hold` seconds at full press energy.
drelvane::ObjectParams held(drelvane::ObjectParams params, glm::vec2 at, float hold);

// One engine scene holding the shader's quad over the whole size × size viewport.
core::engine::Scene quad_scene(const QuadShader& shader, PixelSize size,
                               const drelvane::ObjectParams& params);

std::uint8_t channel(const Pixels& p, PixelSize size, std::uint32_t x, std::uint32_t y, int c);

// The largest difference in any colour channel of one pixel.
int pixel_difference(const Pixels& a, const Pixels& b, std::size_t pixel);

// Share of pixels whose colour differs by more than `steps` in some channel.
double changed_share(const Pixels& a, const Pixels& b, int steps);

class SceneShaderFixture : public VulkanFixture {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Renders, reads the pixels back and writes them as "<slug>_<w>x<h>_<tag>.png" under
    // `folder` of the build tree.
    Pixels render(const QuadShader& shader, PixelSize size, const drelvane::ObjectParams& params,
                  const std::string& tag, const std::string& folder);

  private:
    std::optional<OffscreenSceneRender> renderer_;
};

}  // namespace korvel_test
