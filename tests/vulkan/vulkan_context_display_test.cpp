#include <gtest/gtest.h>

#include "support/context_fixture.h"
#include "vulkan/msaa_samples.h"
#include "vulkan/target_log_capture.h"
#include "vulkan/vulkan_context.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace core::vulkan {
namespace {

class VulkanContextDisplay : public korvel::testing::ContextFixture {
  protected:
    void TearDown() override {
        set_requested_msaa_samples(1);
        ContextFixture::TearDown();
    }

    // Creates a context, watched by the validation layer from instance creation to the end of
    // the teardown, and checks the record; the fixture checks that no device reference stays.
    void create_and_tear_down(VkSampleCountFlagBits expected_samples) {
        korvel_test::TargetLogCapture swapchain_log("core::vulkan::swapchain");
        korvel_test::TargetLogCapture device_log("core::vulkan::device");
        korvel_test::TargetLogCapture cache_log("core::vulkan::pipeline_cache");

        VulkanContext& ctx =
            make_context({0, 0, 640, 480}, {0, 0, 320, 240}, VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR);

        const std::size_t images = ctx.swapchain->images().size();
        EXPECT_GE(images, 2u);
        EXPECT_EQ(ctx.swapchain->extent().width, 640u);
        EXPECT_EQ(ctx.swapchain->extent().height, 480u);
        ASSERT_EQ(ctx.swapchain->color_targets().size(), images);
        EXPECT_EQ(ctx.swapchain->color_targets()[0].desc().width, 320u);
        EXPECT_EQ(ctx.swapchain->color_targets()[0].desc().height, 240u);
        EXPECT_EQ(ctx.command_buffers.size(), images);
        EXPECT_EQ(ctx.render_finished.size(), images);
        EXPECT_EQ(ctx.image_available.size(), 3u);
        EXPECT_EQ(ctx.in_flight_fences.size(), 3u);
        EXPECT_EQ(ctx.images_in_flight.size(), images);
        EXPECT_EQ(ctx.framebuffers.size(), images);
        EXPECT_EQ(ctx.depth_textures.size(), images);
        EXPECT_EQ(ctx.msaa_samples, expected_samples);
        EXPECT_EQ(ctx.multisample_textures.size(),
                  expected_samples == VK_SAMPLE_COUNT_1_BIT ? 0u : images);
        EXPECT_NE(ctx.default_texture, nullptr);
        EXPECT_NE(ctx.frame_set_layout, nullptr);
        EXPECT_TRUE(ctx.frame_set_allocator.has_value());
        EXPECT_EQ(ctx.frame_counter, 0u);
        EXPECT_FALSE(ctx.last_submitted_image.has_value());
        EXPECT_EQ(ctx.last_render_rect[2], 320.0f);

        // The frame sets can be handed out and all returned at once.
        ASSERT_TRUE(ctx.frame_set_allocator->allocate(ctx.frame_set_layout->handle()).ok());
        EXPECT_TRUE(ctx.frame_set_allocator->reset().ok());

        destroy_context();

        const auto swapchain_lines = swapchain_log.lines();
        ASSERT_EQ(swapchain_lines.size(), 1u);
        EXPECT_EQ(swapchain_lines[0].rfind("Swapchain present mode: ", 0), 0u)
            << swapchain_lines[0];
        const auto device_lines = device_log.lines();
        ASSERT_FALSE(device_lines.empty());
        EXPECT_EQ(device_lines[0].rfind("Selected GPU: ", 0), 0u) << device_lines[0];
        EXPECT_EQ(cache_log.lines(), std::vector<std::string>{"Pipeline cache: 0 bytes loaded"});
    }
};

TEST_F(VulkanContextDisplay, CreatedForAWindowAndTornDownCleanly) {
    create_and_tear_down(VK_SAMPLE_COUNT_1_BIT);
}

TEST_F(VulkanContextDisplay, MultisampledAtFourWhenRequested) {
    set_requested_msaa_samples(4);
    create_and_tear_down(VK_SAMPLE_COUNT_4_BIT);
}

TEST_F(VulkanContextDisplay, NoDriverFailsWithAnErrorText) {
    korvel::testing::ScopedEnv driver("VK_ICD_FILENAMES", "/nonexistent/korvel_no_icd.json");
    auto created = VulkanContext::create(window(), {0, 0, 640, 480}, {0, 0, 640, 480},
                                         VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR, RendererSettings{},
                                         process_preview_registry());
    ASSERT_FALSE(created.ok());
    EXPECT_FALSE(created.error().description().empty());
    std::printf("context creation without a driver: %s\n", created.error().name().c_str());
}

}  // namespace
}  // namespace core::vulkan
