/*
 * Draws real frames into an X11 window and reads pixels, counters and fences back to check the
 * frame loop. A test first makes a context, then installs pipelines and gives scenes their frame
 * sets and objects, and finally draws a list of scene ids. The context's frame loop state is
 * shared by successive draws and rebuilds, so the expected slot numbers depend on how many frames
 * came before. Other tests force rebuilds, failed recordings or a lost window and check that the
 * loop can go on, or refuses to.
 */
#include "support/color_quad.h"
#include "support/context_fixture.h"
#include "support/embedded_bytes.h"
#include "support/frame_readback.h"
#include "support/frame_sets.h"
#include "support/submission_watch.h"

#include <gtest/gtest.h>

#include "embedded/test_shaders.h"
#include "support/log_capture.h"
#include "vulkan/descriptor_set.h"
#include "vulkan/one_time_commands.h"
#include "vulkan/pipeline_builder.h"
#include "vulkan/records/vertex_layouts.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) must not reach the headers above.
#include <X11/Xlib.h>

namespace {

using core::vulkan::Buffer;
using core::vulkan::PipelineDesc;
using core::vulkan::RenderObject;
using core::vulkan::ViewRect;
using core::vulkan::VulkanContext;

constexpr ViewRect kViewport{0, 0, 640, 480};
constexpr ViewRect kNoInsets{0, 0, 0, 0};

// The scene takes the upper 32 bits and the entity the lower ones, so sorting by id groups objects
// by scene first: object_id(2, 0) comes before object_id(7, 1), which is 0x700000001.
std::uint64_t object_id(std::uint64_t scene, std::uint32_t entity) {
    return (scene << 32) | entity;
}

using korvel_test::blob;

// Visible to both stages, so one helper serves the vertex and fragment shaders alike. The null
// pointer means that no immutable samplers are used.
VkDescriptorSetLayoutBinding binding(std::uint32_t number, VkDescriptorType type,
                                     std::uint32_t count = 1) {
    return {number, type, count, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
            nullptr};
}

// Blue, green, red, alpha: the byte order of the B8G8R8A8 colour targets.
using korvel_test::Pixel;
// Alpha is 0 here and 255 in the colours below, so a cleared pixel also differs from opaque black.
constexpr Pixel kClear{0, 0, 0, 0};
constexpr Pixel kRed{0, 0, 255, 255};
constexpr Pixel kGreen{0, 255, 0, 255};
constexpr Pixel kBlue{255, 0, 0, 255};

class FrameLoopDisplayTest : public korvel_test::ContextFixture {
  protected:
    // The set-up layout of every test pipeline: the colour quad, no culling.
    PipelineDesc quad_pipeline(std::string name, std::size_t set_count) {
        PipelineDesc desc =
            PipelineDesc::create(std::move(name))
                .with_shaders(blob(embedded::test_shaders::frame_color_vert),
                              blob(embedded::test_shaders::frame_color_frag))
                .with_vertex_input(core::vulkan::VertexPosColor::binding_description(0),
                                   core::vulkan::VertexPosColor::attribute_descriptions(0, 0, 1))
                .with_set_layout(0, {});
        // Set 0 is declared without bindings above. Two sets add the object's uniform block as set
        // 1; three sets put the material (8 textures and a uniform block) in set 1 and move the
        // object's block to set 2, so the object set is the last one in both cases.
        if (set_count == 2) {
            desc =
                std::move(desc).with_set_layout(1, {binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER)});
        } else if (set_count == 3) {
            desc =
                std::move(desc)
                    .with_set_layout(1, {binding(0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 8),
                                         binding(1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER)})
                    .with_set_layout(2, {binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER)});
        }
        // Without culling the winding of the quad's triangles cannot make it vanish.
        desc.cull_mode = VK_CULL_MODE_NONE;
        return desc;
    }

    // A failed ASSERT leaves this helper but not the calling test, which then goes on without the
    // pipeline.
    void install_pipeline(const PipelineDesc& desc) {
        auto built = core::vulkan::build_pipeline(ctx().build_context(), desc);
        ASSERT_TRUE(built.ok()) << built.error().name();
        ctx().pipelines().install(desc.name, std::move(built).value());
    }

    void give_frame_sets(std::uint64_t scene) { korvel_test::give_frame_sets(ctx(), scene); }

    // A quad from the left edge to clip x `right`, full height, in one colour.
    std::shared_ptr<Buffer> quad(float right, std::array<float, 4> color) {
        // Host-visible, coherent memory can be written by the CPU without a staging copy or an
        // explicit flush.
        const std::vector<float> data = korvel_test::color_quad_vertices(right, color);
        auto buffer = Buffer::create(
            ctx().device(), data.size() * sizeof(float), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        // EXPECT is used because gtest's ASSERT macros need a function that returns void.
        EXPECT_TRUE(buffer.ok());
        auto shared = std::make_shared<Buffer>(std::move(buffer).value());
        EXPECT_TRUE(shared->upload(std::span<const float>(data)).ok());
        return shared;
    }

    // That quad as a render object; with `object_set`, it also has its own set from its
    // pipeline's last layout, binding 0 a small block.
    void add_object(std::uint64_t id, const std::string& pipeline, float right,
                    std::array<float, 4> color, bool object_set = false) {
        core::vulkan::RenderObjectDesc desc = korvel_test::color_quad(id, pipeline, right, color);
        // Without uniforms the object gets no set of its own, and a pipeline whose layout needs
        // one skips it at draw time.
        if (object_set) {
            desc.uniforms = std::vector<std::uint8_t>(64);
        }
        auto created = ctx().render_objects().create_render_object(std::move(desc));
        ASSERT_TRUE(created.ok()) << created.error().name();
    }

    core::util::Result<VkResult> draw(const std::vector<std::uint64_t>& scenes,
                                      const ViewRect& viewport = kViewport,
                                      const ViewRect& render_rect = kViewport) {
        return ctx().draw_frame(scenes, viewport, render_rect, kNoInsets);
    }

    // A suboptimal frame counts as ok in the Result but fails here, so tests that expect one must
    // look at the result themselves.
    void expect_drawn(const core::util::Result<VkResult>& result) {
        ASSERT_TRUE(result.ok()) << result.error().name();
        EXPECT_EQ(*result, VK_SUCCESS);
    }

    korvel_test::FramePixels read_target() { return korvel_test::read_last_frame(ctx()); }

    // Fills every colour target with white, so that a frame's clear is visible.
    void paint_targets_white() {
        // The barrier and the clear are recorded for each target into one command buffer, which is
        // submitted after the loop. The images are left in the transfer destination layout, so the
        // next frame has to move them on from there or discard their contents.
        VulkanContext& c = ctx();
        VkCommandBuffer cmd = *core::vulkan::begin_single_time_commands(*c.graphics_command_pool());
        for (const core::vulkan::Texture& target : c.swapchain()->color_targets()) {
            VkImageMemoryBarrier barrier{};
            barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
            barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
            // UNDEFINED is allowed whatever layout the image is in; it gives up the old contents,
            // which the clear overwrites anyway.
            barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
            barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
            barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.image = target.image();
            // One mip level and one layer; the same range is used again for the clear.
            barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            c.device()->fns().vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                                   VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                                                   nullptr, 1, &barrier);
            const VkClearColorValue white{{1.0f, 1.0f, 1.0f, 1.0f}};
            c.device()->fns().vkCmdClearColorImage(cmd, target.image(),
                                                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &white, 1,
                                                   &barrier.subresourceRange);
        }
        EXPECT_TRUE(core::vulkan::end_single_time_commands(*c.graphics_command_pool(),
                                                           c.gpu().graphics, cmd)
                        .ok());
    }

    // vkGetFenceStatus does not block, so this reports the state at this moment. A fence that was
    // reset but never submitted makes it false, and such a fence would hang the next wait on its
    // slot.
    bool every_fence_signalled() {
        VulkanContext& c = ctx();
        for (const core::vulkan::Fence& fence : c.in_flight_fences()) {
            if (c.device()->fns().vkGetFenceStatus(c.device()->handle(), fence.handle()) !=
                VK_SUCCESS) {
                return false;
            }
        }
        return true;
    }
};

TEST_F(FrameLoopDisplayTest, FramesWithoutScenesShowTheClearColour) {
    make_context();
    paint_targets_white();
    expect_drawn(draw({}));
    // The counter has counted one frame, that frame used slot 0, and frame_index already names the
    // slot for the next one.
    EXPECT_EQ(ctx().frame_loop().frame_counter, 1u);
    EXPECT_EQ(ctx().frame_loop().last_submitted_frame, 0u);
    EXPECT_EQ(ctx().frame_loop().frame_index, 1u);
    const auto frame = read_target();
    EXPECT_EQ(frame.at(0, 0), kClear);
    EXPECT_EQ(frame.at(320, 240), kClear);
    EXPECT_EQ(frame.at(639, 479), kClear);

    // Slots run round, each waited on before reuse.
    for (int i = 0; i < 5; ++i) {
        expect_drawn(draw({}));
    }
    // Six frames over three slots: the last one used slot 5 % 3 = 2, and the next is 6 % 3 = 0.
    EXPECT_EQ(ctx().frame_loop().frame_counter, 6u);
    EXPECT_EQ(ctx().frame_loop().frame_index, 0u);
    EXPECT_EQ(ctx().frame_loop().last_submitted_frame, 2u);
    // Every image has been drawn again by now, so its previous frame's time was read.
    if (ctx().gpu_timer()) {
        EXPECT_TRUE(ctx().frame_loop().gpu_frame_ms.has_value());
    }
}

// Retired at frame 10, released by the frame that raises the counter to 14.
TEST_F(FrameLoopDisplayTest, RetiredObjectIsReleasedFourFramesLater) {
    make_context();
    // The draw that follows raises the counter from 9 to 10, the frame at which the object is
    // retired.
    ctx().skip_to_frame(9);
    expect_drawn(draw({}));
    ASSERT_EQ(ctx().frame_loop().frame_counter, 10u);
    RenderObject retired;
    retired.vertex_buffer = quad(1.0f, {1, 1, 1, 1});
    // A weak pointer sees the buffer go without keeping it alive. Moving the object into retire()
    // gives up the test's own reference, so whatever the context holds decides how long the buffer
    // lives.
    const std::weak_ptr<Buffer> watched = retired.vertex_buffer;
    ctx().retire(std::move(retired));

    // With three slots, frame 13 is the first to wait on the slot that frame 10 used. The buffer
    // outlives that frame too and goes with frame 14.
    for (int frame = 11; frame <= 13; ++frame) {
        expect_drawn(draw({}));
        EXPECT_FALSE(watched.expired()) << "frame " << frame;
    }
    expect_drawn(draw({}));
    EXPECT_TRUE(watched.expired());
    EXPECT_TRUE(ctx().gpu().releases.empty());
}

// Every frame the object outgrows its vertex buffer and its uniform block; along the way its
// scene's shadow map changes size and goes, and its pipeline is rebuilt. Frames are in flight
// all the while: what they may still use waits in the release queue, synchronization
// validation watches, no image goes while an unwaited frame names it, and no frame waits for
// the device to go idle.
TEST_F(FrameLoopDisplayTest, ReplacementsUnderFramesInFlightWaitForNoIdleDevice) {
    // The layer setting and the function hook must be in place before make_context(), as a context
    // made earlier would run without them.
    korvel_test::ScopedEnv sync_validation(
        "VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT");
    korvel_test::SubmissionWatch submissions;
    device_functions = submissions.hook();
    make_context();
    const PipelineDesc desc = quad_pipeline("frame_grow", 2);
    ASSERT_TRUE(ctx().create_pipeline(desc).ok());
    constexpr std::uint64_t kScene = 3;
    give_frame_sets(kScene);
    core::vulkan::ShadowLight light;
    light.map_size = 64;
    ctx().scene_frames().set_shadow_light(kScene, light);

    // Returns the bytes of that many identical red quads laid over one another, six vertices each.
    // The data grows with the count while the picture stays the same, so the final pixel can still
    // be checked.
    const auto vertices = [](std::size_t quads) {
        std::vector<float> data;
        for (std::size_t i = 0; i < quads; ++i) {
            const std::vector<float> one = korvel_test::color_quad_vertices(1.0f, {1, 0, 0, 1});
            data.insert(data.end(), one.begin(), one.end());
        }
        std::vector<std::uint8_t> bytes(data.size() * sizeof(float));
        std::memcpy(bytes.data(), data.data(), bytes.size());
        return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    };
    core::vulkan::RenderObjectDesc object;
    object.id = object_id(kScene, 1);
    object.pipeline = desc.name;
    object.vertices = vertices(1);
    object.vertex_count = 6;
    object.instance_count = 1;
    object.uniforms = std::vector<std::uint8_t>(64);
    ASSERT_TRUE(ctx().render_objects().create_render_object(object).ok());

    // Taken after the set-up, so that idle waits made while creating the context and its resources
    // do not count against the frames.
    const std::uint64_t idle_waits = ctx().device()->idle_waits();
    for (std::uint32_t frame = 1; frame <= 200; ++frame) {
        // Both sizes rise on each pass, so the old buffers are always too small: frame 1 needs 12
        // vertices and 80 uniform bytes, frame 200 needs 1206 vertices and 3264 bytes.
        const core::util::SharedBytes grown = vertices(frame + 1);
        ASSERT_TRUE(
            ctx().render_objects().update_object_vertices(object.id, 6 * (frame + 1), grown).ok());
        ASSERT_TRUE(
            ctx()
                .render_objects()
                .update_object_uniforms(object.id, std::vector<std::uint8_t>(64 + 16 * frame))
                .ok());
        if (frame == 50) {
            light.map_size = 128;
            ctx().scene_frames().set_shadow_light(kScene, light);
        } else if (frame == 100) {
            // The same bytes are passed twice, so the picture cannot change while the one pipeline
            // made from them is rebuilt.
            const auto spirv = std::make_shared<const std::vector<std::uint8_t>>(
                blob(embedded::test_shaders::frame_color_vert));
            ASSERT_EQ(ctx().reload_shader(spirv, spirv), 1u);
        } else if (frame == 150) {
            ctx().scene_frames().remove_shadow_light(kScene);
        }
        expect_drawn(draw({kScene}));
        // The bound leaves room for two replaced resources a frame during the release delay, and
        // two more for the one-off changes. It does not grow with the frame number, so the queue
        // has to drain as fast as it fills.
        ASSERT_LE(ctx().gpu().releases.size(), 2 * core::vulkan::RELEASE_DELAY_FRAMES + 2)
            << "frame " << frame;
    }
    EXPECT_EQ(ctx().device()->idle_waits(), idle_waits);
    EXPECT_EQ(validation_message_count(), 0);
    EXPECT_EQ(submissions.early_destroys(), std::vector<std::string>{});
    EXPECT_GE(submissions.settled_destroys(), 2u);  // both shadow maps went during the frames
    EXPECT_EQ(read_target().at(320, 240), kRed);
}

TEST_F(FrameLoopDisplayTest, ViewportThatNoLongerFitsIsOutOfDateWithoutAFrame) {
    make_context();
    // 480 x 640 does not match the 640 x 480 swapchain. The frame is refused before it is counted
    // or an image is submitted, so the counter stays at 0.
    const auto turned = draw({}, {0, 0, 480, 640});
    ASSERT_FALSE(turned.ok());
    EXPECT_EQ(turned.error().vk_code(), VK_ERROR_OUT_OF_DATE_KHR);
    EXPECT_EQ(ctx().frame_loop().frame_counter, 0u);
    EXPECT_FALSE(ctx().frame_loop().last_submitted_image.has_value());

    // Fractions are cut off: 640.9 x 480.5 is the 640 x 480 swapchain.
    expect_drawn(draw({}, {0, 0, 640.9f, 480.5f}));
    EXPECT_EQ(ctx().frame_loop().frame_counter, 1u);
}

// Regions the final copy cannot take are cut to the images or, left empty, skipped; either way
// the frame is valid Vulkan.
TEST_F(FrameLoopDisplayTest, FinalCopyStaysInsideTheImages) {
    make_context(kViewport, {0, 0, 320, 240});
    // The colour targets are 320 x 240 and the window is 640 x 480. Insets of 400 and 300 put the
    // left edge at 400 and the right at 340, an inverted region; insets of -50 reach from -50 to
    // 690 across and are cut to 0..640.
    const struct {
        const char* name;
        ViewRect render_rect;
        ViewRect insets;
    } cases[] = {
        {"insets wider than the window", {0, 0, 320, 240}, {400, 0, 300, 0}},
        {"negative insets", {0, 0, 320, 240}, {-50, -50, -50, -50}},
        {"render size grown without a rebuild", {0, 0, 1000, 900}, kNoInsets},
    };
    for (const auto& c : cases) {
        // A suboptimal result is accepted here. The frame is drawn without the draw() helper
        // because that passes no insets.
        const auto result = ctx().draw_frame({}, kViewport, c.render_rect, c.insets);
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().name();
    }
}

TEST_F(FrameLoopDisplayTest, RebuildSkippedForNoHeightOrUnchangedInputs) {
    make_context(kViewport, kViewport);
    expect_drawn(draw({}));
    const VkSwapchainKHR before = ctx().swapchain()->handle();

    // The zero height goes first on purpose: if it were stored as the last viewport, kViewport
    // would look like a change in the second pass and cause a rebuild.
    for (const ViewRect& viewport : {ViewRect{0, 0, 640, 0}, kViewport}) {
        ASSERT_TRUE(
            ctx()
                .recreate_swapchain(viewport, kViewport, VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                .ok());
        EXPECT_EQ(ctx().swapchain()->handle(), before);
        EXPECT_EQ(ctx().frame_loop().frame_index, 1u) << "a skipped rebuild resets nothing";
    }
}

TEST_F(FrameLoopDisplayTest, RebuildStartsAtSlotZeroWithFreshFrameSets) {
    make_context();
    give_frame_sets(1);
    expect_drawn(draw({1}));
    expect_drawn(draw({1}));
    // Two frames move the slot away from 0, so the reset by the rebuild can be seen.
    ASSERT_EQ(ctx().frame_loop().frame_index, 2u);

    // Only the render size changes. That is enough for a rebuild, and the colour targets take
    // their size from it rather than from the window.
    const ViewRect half{0, 0, 320, 240};
    ASSERT_TRUE(
        ctx().recreate_swapchain(kViewport, half, VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR).ok());
    EXPECT_EQ(ctx().scene_frames().frame_set_scenes(), 0u);
    EXPECT_EQ(ctx().frame_loop().frame_index, 0u);
    EXPECT_EQ(ctx().frame_loop().last_render_rect, half);
    EXPECT_EQ(ctx().swapchain()->color_targets()[0].desc().width, 320u);
    // The restarted loop waits on slot 0 first, so a fence left unsignalled here would block the
    // next draw.
    EXPECT_TRUE(every_fence_signalled());

    // Scene 1 is still listed although its frame sets are gone; the frame has to succeed all the
    // same, with the new render size.
    expect_drawn(draw({1}, kViewport, half));
    EXPECT_EQ(ctx().frame_loop().last_submitted_frame, 0u);
}

// A rebuild the swapchain asked for, or one after a failed rebuild, runs with unchanged inputs.
TEST_F(FrameLoopDisplayTest, RebuildRunsWithUnchangedInputsWhenOwed) {
    make_context();
    // Each case sets off one of the two reasons for a rebuild: a request, or frame objects marked
    // as lost. A successful rebuild has to clear both states, which also prepares the next case.
    const struct {
        const char* name;
        bool requested;
        bool objects_valid;
    } cases[] = {{"out of date or suboptimal", true, true}, {"after a failure", false, false}};
    for (const auto& c : cases) {
        // Moves the slot on from 0, so that the final check shows a restart.
        expect_drawn(draw({}));
        const VkSwapchainKHR before = ctx().swapchain()->handle();
        // Each case starts after a successful rebuild: none owed, the objects valid.
        if (c.requested) {
            ctx().request_swapchain_rebuild();
        }
        if (!c.objects_valid) {
            ctx().mark_frame_objects_lost();
        }
        ASSERT_TRUE(
            ctx()
                .recreate_swapchain(kViewport, kViewport, VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                .ok())
            << c.name;
        EXPECT_NE(ctx().swapchain()->handle(), before) << c.name;
        EXPECT_FALSE(ctx().frame_loop().swapchain_rebuild_requested) << c.name;
        EXPECT_TRUE(ctx().frame_loop().frame_objects_valid) << c.name;
        expect_drawn(draw({}));
        EXPECT_EQ(ctx().frame_loop().last_submitted_frame, 0u) << c.name;
    }
}

// The window grows while the viewport the engine knows stays put: the swapchain itself reports
// that it no longer fits, and the next rebuild with unchanged inputs is not skipped.
TEST_F(FrameLoopDisplayTest, SwapchainThatReportsOutOfDateIsRebuiltWithUnchangedInputs) {
    make_context();
    expect_drawn(draw({}));
    window().resize(800, 600);
    bool reported = false;
    // The driver may notice the new size some frames late, hence up to 20 tries. The news can come
    // as a successful result with VK_SUBOPTIMAL_KHR or as an out-of-date error, and either must
    // request a rebuild.
    for (int i = 0; i < 20 && !reported; ++i) {
        const auto result = draw({});
        if (result.ok()) {
            reported = *result == VK_SUBOPTIMAL_KHR;
        } else {
            ASSERT_EQ(result.error().vk_code(), VK_ERROR_OUT_OF_DATE_KHR);
            reported = true;
        }
    }
    ASSERT_TRUE(reported) << "the resized window never made the swapchain out of date";
    EXPECT_TRUE(ctx().frame_loop().swapchain_rebuild_requested);

    const VkSwapchainKHR before = ctx().swapchain()->handle();
    ASSERT_TRUE(
        ctx().recreate_swapchain(kViewport, kViewport, VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR).ok());
    EXPECT_NE(ctx().swapchain()->handle(), before);
    EXPECT_FALSE(ctx().frame_loop().swapchain_rebuild_requested);
}

// Xlib's default handler ends the process on an error such as BadWindow. This one lets the program
// go on; Xlib ignores the return value.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

// The window goes away under the context: the rebuild fails part-way, and frames are refused
// until a rebuild succeeds.
TEST_F(FrameLoopDisplayTest, FailedRebuildLeavesNoFrameToRecord) {
    // The test needs its own window and context, because it destroys the window while the context
    // still uses it.
    auto window = std::make_unique<korvel_test::X11Window>(640, 480);
    ASSERT_TRUE(window->ok());
    auto created =
        VulkanContext::create(*window, kViewport, kViewport, VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR,
                              core::vulkan::current_renderer_settings(),
                              core::vulkan::process_preview_registry(), hooks());
    ASSERT_TRUE(created.ok()) << created.error().name();
    std::unique_ptr<VulkanContext> context = std::move(created).value();
    watch(*context);
    ASSERT_TRUE(context->draw_frame({}, kViewport, kViewport, kNoInsets).ok());
    // No frame may still be using the surface when its window is destroyed.
    ASSERT_TRUE(context->wait_idle().ok());

    auto* display = reinterpret_cast<Display*>(window->display_handle());
    const auto previous_handler = XSetErrorHandler(ignore_x_error);
    XDestroyWindow(display, static_cast<::Window>(window->window_handle()));
    // Sends the queued requests and waits until the server has handled them, so the window is
    // really gone before the rebuild starts.
    XSync(display, False);

    // The changed render size keeps the rebuild from being skipped for unchanged inputs.
    const auto rebuilt = context->recreate_swapchain(kViewport, {0, 0, 320, 240},
                                                     VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR);
    EXPECT_FALSE(rebuilt.ok());
    EXPECT_FALSE(context->frame_loop().frame_objects_valid);
    EXPECT_TRUE(context->framebuffers().empty());
    EXPECT_TRUE(context->command_buffers().empty());
    EXPECT_FALSE(context->swapchain().has_value()) << "a possibly retired swapchain was kept";

    // Shows that the refused frame is not counted.
    const std::uint64_t frames = context->frame_loop().frame_counter;
    const auto drawn = context->draw_frame({}, kViewport, kViewport, kNoInsets);
    ASSERT_FALSE(drawn.ok());
    EXPECT_EQ(drawn.error().vk_code(), VK_ERROR_OUT_OF_DATE_KHR);
    EXPECT_EQ(context->frame_loop().frame_counter, frames);

    // The temporary shared pointer is gone after this line, so the device expires with the context
    // unless the failed rebuild left another reference to it.
    std::weak_ptr<core::vulkan::Device> device = context->device();
    context.reset();
    EXPECT_TRUE(device.expired());
    // The handler is put back only after this, so X errors raised while the window object is torn
    // down are still ignored.
    window.reset();
    XSetErrorHandler(previous_handler);
}

TEST_F(FrameLoopDisplayTest, FailedRecordingLeavesTheSlotUsable) {
    make_context();
    // A zero-sized shadow map cannot be made, so the recording stops at the shadow step.
    ctx().scene_frames().set_shadow_light(5, core::vulkan::ShadowLight{});
    {
        // The capture lives only for the failing draw, in a scope of its own, so later frames log
        // as usual.
        korvel_test::TargetLogCapture log("core::vulkan::vulkan_context");
        const auto failed = draw({5});
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().vk_code(), VK_ERROR_UNKNOWN);
        EXPECT_TRUE(log.contains("ensure_shadow_resources failed: "));
    }
    EXPECT_FALSE(ctx().frame_loop().last_submitted_image.has_value());
    // The failed frame submitted nothing, so a fence it had already reset would never be
    // signalled. All signalled means that its slot can be waited on again.
    EXPECT_TRUE(every_fence_signalled());

    ctx().scene_frames().remove_shadow_light(5);
    // Four frames are more than the three slots, so the slot of the failed recording is used
    // again.
    for (int i = 0; i < 4; ++i) {
        expect_drawn(draw({5}));
    }
    // The failed frame was counted too: 1 + 4 = 5.
    EXPECT_EQ(ctx().frame_loop().frame_counter, 5u);
}

// Scene 2's object, then entities 1 and 3 of scene 7, whatever the order of the scenes. Each
// quad covers less of the target than the one before, so the strips show the drawing order.
TEST_F(FrameLoopDisplayTest, ObjectsDrawInIdOrder) {
    make_context();
    install_pipeline(quad_pipeline("frame_plain", 1));
    give_frame_sets(2);
    give_frame_sets(7);
    // Clip x maps to (x + 1) / 2 * 640, so the right edges lie at pixel 160 for blue, 640 for red
    // and 320 for green. Drawn in id order, red is covered by green up to 320 and green by blue up
    // to 160; the samples at 80, 240 and 480 fall inside the three strips. The white object of
    // scene 9 has the highest id and would hide everything if it were drawn.
    add_object(object_id(7, 3), "frame_plain", -0.5f, {0, 0, 1, 1});
    add_object(object_id(2, 0), "frame_plain", 1.0f, {1, 0, 0, 1});
    add_object(object_id(7, 1), "frame_plain", 0.0f, {0, 1, 0, 1});
    add_object(object_id(9, 0), "frame_plain", 1.0f, {1, 1, 1, 1});  // scene not active

    expect_drawn(draw({7, 2}));
    const auto frame = read_target();
    EXPECT_EQ(frame.at(80, 240), kBlue);
    EXPECT_EQ(frame.at(240, 240), kGreen);
    EXPECT_EQ(frame.at(480, 240), kRed);
}

TEST_F(FrameLoopDisplayTest, ObjectsMissingASetAreSkipped) {
    make_context();
    install_pipeline(quad_pipeline("frame_two_sets", 2));
    give_frame_sets(3);
    give_frame_sets(4);
    add_object(object_id(3, 0), "frame_two_sets", 1.0f, {1, 0, 0, 1});  // no object set
    // This object is complete, but its scene loses its frame set below, so the two objects each
    // lack a different set.
    add_object(object_id(4, 0), "frame_two_sets", 1.0f, {1, 0, 0, 1}, true);
    ctx().scene_frames().forget_frame_sets(4);  // no frame set

    expect_drawn(draw({3, 4}));
    EXPECT_EQ(read_target().at(320, 240), kClear);

    // Uses the id of the first object again, so the new one takes its place. Scene 4 still has no
    // frame set, so the red pixel can come only from scene 3.
    add_object(object_id(3, 0), "frame_two_sets", 1.0f, {1, 0, 0, 1}, true);  // now with one
    expect_drawn(draw({3, 4}));
    EXPECT_EQ(read_target().at(320, 240), kRed);
}

TEST_F(FrameLoopDisplayTest, ThreeSetPipelineGetsItsMaterialSetOnFirstDraw) {
    make_context();
    install_pipeline(quad_pipeline("frame_material", 3));
    give_frame_sets(6);
    add_object(object_id(6, 0), "frame_material", 1.0f, {0, 1, 0, 1}, true);
    // Creating the pipeline and the object does not make the material set; the first draw does.
    EXPECT_EQ(ctx().materials().material_set("frame_material"), nullptr);

    expect_drawn(draw({6}));
    ASSERT_NE(ctx().materials().material_set("frame_material"), nullptr);
    ASSERT_NE(ctx().materials().material_uniforms("frame_material"), nullptr);
    EXPECT_EQ(ctx().materials().material_uniforms("frame_material")->size(), 256u);
    // No textures were assigned, so each slot falls back to the context's default texture.
    for (const auto& slot : *ctx().materials().material_textures("frame_material")) {
        EXPECT_EQ(slot, ctx().default_texture());
    }
    EXPECT_EQ(read_target().at(320, 240), kGreen);

    // The set is made once.
    const VkDescriptorSet set = ctx().materials().material_set("frame_material")->handle();
    // An unchanged handle shows that the second draw found the existing set instead of allocating
    // another.
    expect_drawn(draw({6}));
    EXPECT_EQ(ctx().materials().material_set("frame_material")->handle(), set);

    const auto missing = ctx().materials().ensure_material_set("frame_nowhere");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "pipeline missing");
}

// A 128-byte range gets the scene's shadow uniforms (its first vector shows as the colour); a
// 64-byte one gets none, which the validation layer would report otherwise.
TEST_F(FrameLoopDisplayTest, ShadowUniformsArePushedOnlyIntoAWholeRange) {
    make_context();
    PipelineDesc pushed =
        quad_pipeline("frame_push", 1)
            .with_push_constants(
                {{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 128}});
    // Only the fragment shader is replaced, by one that shows the pushed data; the vertex layout
    // and set-up stay those of the plain quad.
    pushed.fragment_spirv = blob(embedded::test_shaders::frame_push_frag);
    install_pipeline(pushed);
    install_pipeline(quad_pipeline("frame_short_push", 1)
                         .with_push_constants(
                             {{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 64}}));
    for (const std::uint64_t scene : {std::uint64_t{1}, std::uint64_t{2}}) {
        give_frame_sets(scene);
        // The block is zero except for its first four floats, which hold blue. The quads
        // themselves are red, so blue can only come from the push constants and red means that the
        // vertex colour was used.
        core::vulkan::ShadowUniformBytes block{};
        const float blue[4] = {0, 0, 1, 1};
        std::memcpy(block.data(), blue, sizeof(blue));
        ctx().scene_frames().set_shadow_uniforms(scene, block);
    }
    add_object(object_id(1, 0), "frame_push", 0.0f, {1, 0, 0, 1});
    add_object(object_id(2, 0), "frame_short_push", 1.0f, {1, 0, 0, 1});

    // The scenes are drawn in separate frames. The first quad ends at pixel 320, so it is sampled
    // at 160, while the second covers the full width.
    expect_drawn(draw({1}));
    EXPECT_EQ(read_target().at(160, 240), kBlue);
    expect_drawn(draw({2}));
    EXPECT_EQ(read_target().at(480, 240), kRed);
}

TEST_F(FrameLoopDisplayTest, RepeatedRebuildsKeepFrameSetPoolsBounded) {
    make_context();
    const std::uint32_t sets_per_round = 70;  // more than one pool holds
    for (int round = 0; round < 100; ++round) {
        VulkanContext& c = ctx();
        // A scene's sets held at the rebuild, and many more handed out and never returned.
        ASSERT_TRUE(c.scene_frames().ensure_frame_uniforms(1).ok());
        // Each round needs more than one pool, and 100 rounds hand out over 7000 sets. Two pools
        // at the end are enough only if rebuilds make the old ones usable again.
        for (std::uint32_t i = 0; i < sets_per_round; ++i) {
            auto set = c.frame_sets().allocate(c.frame_set_layout()->handle());
            ASSERT_TRUE(set.ok()) << set.error().name();
        }
        // The size differs in each round, so no rebuild is skipped. It runs from 200 x 150 to 596
        // x 447 and stays within the window.
        const float width = 200.0f + 4.0f * static_cast<float>(round);
        const ViewRect render{0, 0, width, 150.0f + 3.0f * static_cast<float>(round)};
        ASSERT_TRUE(
            c.recreate_swapchain(kViewport, render, VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR).ok())
            << "round " << round;
        expect_drawn(draw({}, kViewport, render));
    }
    EXPECT_LE(ctx().frame_set_allocator()->pool_count(), 2u);
}

}  // namespace
