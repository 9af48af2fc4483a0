#pragma once

// A GPU test that draws scenes offscreen and keeps every picture as a PNG under the build tree,
// so a failing picture can be looked at.

#include "support/offscreen_scene_render.h"
#include "support/vulkan_fixture.h"

#include "engine/scene.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace korvel_test {

class OffscreenRenderTest : public VulkanFixture {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The scene drawn at width × height, as RGBA rows from the top, and written to `png`. A
    // failed render fails the test and gives black pixels of the same size, so that the
    // checks after it still index safely.
    std::vector<std::uint8_t> render_to_png(const core::engine::Scene& scene, std::uint32_t width,
                                            std::uint32_t height, const std::filesystem::path& png);

    std::optional<OffscreenSceneRender> renderer_;
};

}  // namespace korvel_test
