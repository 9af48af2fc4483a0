/*
 * Ties the life of one offscreen renderer to each test: it is made after the Vulkan fixture is up
 * and dropped before that goes down. render_to_png draws through it.
 */
#include "support/offscreen_render_test.h"

#include "vulkan/offscreen_image_file.h"

#include <utility>

namespace korvel_test {

void OffscreenRenderTest::SetUp() {
    VulkanFixture::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // renderer would be created on a half-built fixture.
    if (HasFatalFailure()) {
        return;
    }
    auto made = OffscreenSceneRender::create(device(), command_pool(), queue());
    ASSERT_TRUE(made.ok()) << made.error().name();
    renderer_.emplace(std::move(made).value());
}

void OffscreenRenderTest::TearDown() {
    // The renderer was made from the fixture's device, so it goes first.
    renderer_.reset();
    VulkanFixture::TearDown();
}

std::vector<std::uint8_t> OffscreenRenderTest::render_to_png(const core::engine::Scene& scene,
                                                             std::uint32_t width,
                                                             std::uint32_t height,
                                                             const std::filesystem::path& png) {
    auto pixels = renderer_->render(scene, width, height);
    EXPECT_TRUE(pixels.ok()) << pixels.error().name();
    if (!pixels.ok()) {
        return std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0);
    }
    std::filesystem::create_directories(png.parent_path());
    EXPECT_TRUE(core::vulkan::write_image_file(png, *pixels, width, height, 4).ok());
    return std::move(pixels).value();
}

}  // namespace korvel_test
