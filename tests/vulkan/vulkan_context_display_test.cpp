/*
 * Runs whole Vulkan contexts on the installed driver, from creation through a drawn frame or a
 * buffer copy to teardown, and checks their sizes, log lines and order of destruction. For the
 * order, record_destroys replaces entries of a device's function table with wrappers that note a
 * kind and then forward to the saved originals. The wrappers share one static record, so it
 * describes one device at a time and has to be cleared before the part of interest. The requested
 * sample count also outlives a test, which is why the fixture puts it back.
 */
#include <gtest/gtest.h>

#include "embedded/test_shaders.h"
#include "support/context_fixture.h"
#include "support/embedded_bytes.h"
#include "support/log_capture.h"
#include "vulkan/msaa_samples.h"
#include "vulkan/records/vertex_layouts.h"
#include "vulkan/vulkan_context.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace core::vulkan {
namespace {

// The destroy calls of one device, by kind, in the order they happen. The device functions are
// plain pointers, so the wrappers reach the recording through this one place.
struct DestroyRecord {
    // Taken by add around its look at the last entry and the append, so that the two form one step
    // when destroy calls come from several threads.
    std::mutex mutex;
    std::vector<std::string> kinds;
    // The table as it was before the wrappers went in. Each wrapper forwards through it, so it
    // must be filled before the first wrapped call.
    DeviceFunctions real;

    void add(const char* kind) {
        std::lock_guard lock(mutex);
        // Just the last entry is compared, so a kind that comes back after another one is noted
        // again: pipeline, pipeline, fence, pipeline becomes pipeline, fence, pipeline. This keeps
        // the expected list independent of how many swapchain images the driver gives.
        if (kinds.empty() || kinds.back() != kind) {
            kinds.emplace_back(kind);  // a run of one kind counts once
        }
    }
};

using korvel_test::blob;

// The record is built on first use and lasts until the process ends, so entries from an earlier
// device stay in it until someone clears kinds.
DestroyRecord& destroy_record() {
    static DestroyRecord record;
    return record;
}

// Vulkan lets these functions take a null handle and do nothing, so such a call is forwarded but
// not noted; otherwise the record would show objects that were never made. The name fn picks both
// the wrapper's name and the saved entry, which keeps the two matched.
#define KORVEL_RECORDED(fn, kind, Handle)                                              \
    VKAPI_ATTR void VKAPI_CALL recorded_##fn(VkDevice device, Handle handle,           \
                                             const VkAllocationCallbacks* callbacks) { \
        if (handle != VK_NULL_HANDLE) {                                                \
            destroy_record().add(kind);                                                \
        }                                                                              \
        destroy_record().real.fn(device, handle, callbacks);                           \
    }
// Kinds without a wrapper, such as buffers and images, never show up in the record. Adding one
// takes a line here, an assignment in record_destroys and an entry in the expected order of the
// teardown test.
KORVEL_RECORDED(vkDestroyPipeline, "pipeline", VkPipeline)
KORVEL_RECORDED(vkDestroyPipelineCache, "pipeline cache", VkPipelineCache)
KORVEL_RECORDED(vkDestroyQueryPool, "query pool", VkQueryPool)
KORVEL_RECORDED(vkDestroyDescriptorPool, "descriptor pool", VkDescriptorPool)
KORVEL_RECORDED(vkDestroyFence, "fence", VkFence)
KORVEL_RECORDED(vkDestroySemaphore, "semaphore", VkSemaphore)
KORVEL_RECORDED(vkDestroyFramebuffer, "framebuffer", VkFramebuffer)
KORVEL_RECORDED(vkDestroyRenderPass, "render pass", VkRenderPass)
KORVEL_RECORDED(vkDestroyCommandPool, "command pool", VkCommandPool)
KORVEL_RECORDED(vkDestroySwapchainKHR, "swapchain", VkSwapchainKHR)
#undef KORVEL_RECORDED

VKAPI_ATTR void VKAPI_CALL recorded_vkDestroyDevice(VkDevice device,
                                                    const VkAllocationCallbacks* callbacks) {
    // Written by hand because vkDestroyDevice takes no child handle, which the macro's signature
    // requires.
    destroy_record().add("device");
    destroy_record().real.vkDestroyDevice(device, callbacks);
}

void record_destroys(DeviceFunctions& fns) {
    // The copy has to come before the assignments. Taken afterwards, it would hold the wrappers
    // themselves, and each would call itself without end.
    destroy_record().real = fns;
    fns.vkDestroyPipeline = recorded_vkDestroyPipeline;
    fns.vkDestroyPipelineCache = recorded_vkDestroyPipelineCache;
    fns.vkDestroyQueryPool = recorded_vkDestroyQueryPool;
    fns.vkDestroyDescriptorPool = recorded_vkDestroyDescriptorPool;
    fns.vkDestroyFence = recorded_vkDestroyFence;
    fns.vkDestroySemaphore = recorded_vkDestroySemaphore;
    fns.vkDestroyFramebuffer = recorded_vkDestroyFramebuffer;
    fns.vkDestroyRenderPass = recorded_vkDestroyRenderPass;
    fns.vkDestroyCommandPool = recorded_vkDestroyCommandPool;
    fns.vkDestroySwapchainKHR = recorded_vkDestroySwapchainKHR;
    fns.vkDestroyDevice = recorded_vkDestroyDevice;
}

class VulkanContextDisplay : public korvel_test::ContextFixture {
  protected:
    void TearDown() override {
        // The requested count is kept outside the fixture, so a test that asked for 4 would
        // otherwise pass it on to the next one, which expects 1.
        set_requested_msaa_samples(1);
        ContextFixture::TearDown();
    }

    // Creates a context, watched by the validation layer from instance creation to the end of
    // the teardown, and checks the record; the fixture checks that no device reference stays.
    void create_and_tear_down(VkSampleCountFlagBits expected_samples) {
        // The captures start before the context is made, since the lines checked at the end are
        // written during creation.
        korvel_test::TargetLogCapture swapchain_log("core::vulkan::swapchain");
        korvel_test::TargetLogCapture device_log("core::vulkan::device");
        korvel_test::TargetLogCapture cache_log("core::vulkan::pipeline_cache");

        // The two rectangles differ on purpose: the swapchain has to take 640 x 480 from the first
        // and the color targets 320 x 240 from the second, so a mix-up of the two shows.
        VulkanContext& ctx =
            make_context({0, 0, 640, 480}, {0, 0, 320, 240}, VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR);

        const std::size_t images = ctx.swapchain()->images().size();
        EXPECT_GE(images, 2u);
        EXPECT_EQ(ctx.swapchain()->extent().width, 640u);
        EXPECT_EQ(ctx.swapchain()->extent().height, 480u);
        ASSERT_EQ(ctx.swapchain()->color_targets().size(), images);
        EXPECT_EQ(ctx.swapchain()->color_targets()[0].desc().width, 320u);
        EXPECT_EQ(ctx.swapchain()->color_targets()[0].desc().height, 240u);
        EXPECT_EQ(ctx.command_buffers().size(), images);
        EXPECT_EQ(ctx.render_finished().size(), images);
        // These two are sized by the three frames in flight, not by the images. With four
        // swapchain images there are four render_finished semaphores but still three fences.
        EXPECT_EQ(ctx.image_available().size(), 3u);
        EXPECT_EQ(ctx.in_flight_fences().size(), 3u);
        EXPECT_EQ(ctx.images_in_flight().size(), images);
        EXPECT_EQ(ctx.framebuffers().size(), images);
        EXPECT_EQ(ctx.depth_textures().size(), images);
        EXPECT_EQ(ctx.msaa_samples(), expected_samples);
        // Without multisampling no such textures are made at all; with it there is one for each
        // image.
        EXPECT_EQ(ctx.multisample_textures().size(),
                  expected_samples == VK_SAMPLE_COUNT_1_BIT ? 0u : images);
        EXPECT_NE(ctx.default_texture(), nullptr);
        EXPECT_NE(ctx.frame_set_layout(), nullptr);
        EXPECT_TRUE(ctx.frame_set_allocator().has_value());
        EXPECT_EQ(ctx.frame_loop().frame_counter, 0u);
        EXPECT_FALSE(ctx.frame_loop().last_submitted_image.has_value());
        // Index 2 is the width. No frame has been drawn yet, so the value comes from the render
        // rectangle given at creation.
        EXPECT_EQ(ctx.frame_loop().last_render_rect[2], 320.0f);

        // The frame sets can be handed out and all returned at once.
        ASSERT_TRUE(ctx.frame_sets().allocate(ctx.frame_set_layout()->handle()).ok());
        EXPECT_TRUE(ctx.frame_sets().reset().ok());

        // The context goes before the logs are read, so lines written during teardown would count
        // as well. The reference ctx must not be used after this.
        destroy_context();

        const auto swapchain_lines = swapchain_log.lines();
        ASSERT_EQ(swapchain_lines.size(), 1u);
        // rfind with position 0 can match at the start alone, so this tests the prefix and leaves
        // the mode, which depends on the driver, open.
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
    // Must come before the context is created, because the count is settled by then.
    set_requested_msaa_samples(4);
    create_and_tear_down(VK_SAMPLE_COUNT_4_BIT);
}

// The members go in reverse order of their creation, as the teardown comment of VulkanContext
// lists them: a drawn frame's pipeline first, the device last.
TEST_F(VulkanContextDisplay, TeardownGoesInReverseOrderOfCreation) {
    InstanceHooks recording = hooks();
    // Added to the fixture's own hooks rather than replacing them, so the context is still set up
    // the way the fixture wants.
    recording.device_functions = record_destroys;
    auto created = VulkanContext::create(window(), {0, 0, 640, 480}, {0, 0, 640, 480},
                                         VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR, RendererSettings{},
                                         process_preview_registry(), recording);
    ASSERT_TRUE(created.ok()) << created.error().name();
    std::unique_ptr<VulkanContext> context = std::move(created).value();
    watch(*context);
    auto built = context->build_pipeline_now(
        PipelineDesc::create("teardown_quad")
            .with_shaders(blob(embedded::test_shaders::frame_color_vert),
                          blob(embedded::test_shaders::frame_color_frag))
            .with_vertex_input(VertexPosColor::binding_description(0),
                               VertexPosColor::attribute_descriptions(0, 0, 1)));
    ASSERT_TRUE(built.ok()) << built.error().name();
    // Moved into the context, so that this pipeline is destroyed by the reset below and not by a
    // local at the end of the test.
    context->pipelines().install("teardown_quad", std::move(built).value());
    auto drawn = context->draw_frame({}, {0, 0, 640, 480}, {0, 0, 640, 480}, {0, 0, 0, 0});
    ASSERT_TRUE(drawn.ok()) << drawn.error().name();
    // Read while the context still exists. The timer is optional, and its query pool belongs in
    // the expected order just when it was made.
    const bool timed = context->gpu_timer().has_value();

    // Removes whatever creation and drawing destroyed, leaving the teardown alone in the record.
    destroy_record().kinds.clear();
    context.reset();
    // Pipelines go in two groups, one before the cache and one after it, and the entries between
    // keep add from merging them. With a timer the list has 12 entries, without one 11.
    std::vector<std::string> expected = {"pipeline", "pipeline cache"};
    if (timed) {
        expected.emplace_back("query pool");
    }
    for (const char* kind : {"pipeline", "descriptor pool", "fence", "semaphore", "framebuffer",
                             "render pass", "command pool", "swapchain", "device"}) {
        expected.emplace_back(kind);
    }
    EXPECT_EQ(destroy_record().kinds, expected);
}

TEST_F(VulkanContextDisplay, CopyBufferCopiesTheFirstBytesOnly) {
    VulkanContext& ctx =
        make_context({0, 0, 640, 480}, {0, 0, 640, 480}, VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR);
    const auto host_buffer = [&](VkBufferUsageFlags usage) {
        // Sixteen bytes hold four 32-bit values. Host-visible, coherent memory lets the test write
        // and read the contents directly without flushing.
        auto made = Buffer::create(
            ctx.gpu().device, 16, usage,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        EXPECT_TRUE(made.ok());
        return std::move(made).value();
    };
    Buffer source = host_buffer(VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    Buffer target = host_buffer(VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    ASSERT_TRUE(source.upload(std::vector<std::uint32_t>{1, 2, 3, 4}).ok());
    ASSERT_TRUE(target.upload(std::vector<std::uint32_t>{9, 9, 9, 9}).ok());
    // Eight bytes are the first two values, so the target keeps its last two nines. Those show
    // that the copy honors its size and does not take the whole buffer.
    ASSERT_TRUE(ctx.copy_buffer(source, target, 8).ok());
    const auto copied = target.read_back(4);
    ASSERT_TRUE(copied.ok());
    EXPECT_EQ(*copied, (std::vector<std::uint32_t>{1, 2, 9, 9}));
}

TEST_F(VulkanContextDisplay, NoDriverFailsWithAnErrorText) {
    // The Vulkan loader takes its driver list from this variable, so a path with no file behind it
    // leaves no driver to find. It has to be set before create runs.
    korvel_test::ScopedEnv driver("VK_ICD_FILENAMES", "/nonexistent/korvel_no_icd.json");
    auto created = VulkanContext::create(window(), {0, 0, 640, 480}, {0, 0, 640, 480},
                                         VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR, RendererSettings{},
                                         process_preview_registry());
    ASSERT_FALSE(created.ok());
    EXPECT_FALSE(created.error().description().empty());
    std::printf("context creation without a driver: %s\n", created.error().name().c_str());
}

}  // namespace
}  // namespace core::vulkan
