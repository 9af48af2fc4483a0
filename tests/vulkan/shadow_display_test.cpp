/*
 * Renders shadow maps on a Vulkan device and checks their contents through pixels read back to the
 * host. The usual path is to set a light for a scene, add casters, record the shadow pass and a
 * full-screen probe draw that samples the map, copy the colour target into a host buffer and ask
 * whether a map position is lit. On that path the tests cover the light matrix, the choice of
 * casters, instance limits, map resizing and frame sets that are dropped and made again.
 * ensure_light has to come before shade, because the probe binds the scene's frame sets and
 * samples its map.
 */
#include <gtest/gtest.h>

#include "embedded/test_shaders.h"
#include "support/context_fixture.h"
#include "support/embedded_bytes.h"
#include "vulkan/buffer.h"
#include "vulkan/command_buffer.h"
#include "vulkan/descriptor_set.h"
#include "vulkan/format_info.h"
#include "vulkan/graphics_pipeline_builder.h"
#include "vulkan/one_time_commands.h"
#include "vulkan/pipeline_builder.h"
#include "vulkan/records/vertex_layouts.h"
#include "vulkan/shader_module.h"
#include "vulkan/sync.h"
#include "vulkan/vulkan_context.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace core::vulkan {
namespace {

constexpr std::uint64_t kScene = 3;
constexpr std::uint32_t kMapSize = 64;
// The probe calls a texel lit when the map holds at least this depth there; the cleared map
// holds 1.0, everything drawn in these tests lies nearer.
constexpr float kReference = 0.75f;
constexpr std::uint32_t kWidth = 640;  // the fixture's window and render rectangle
constexpr std::uint32_t kHeight = 480;
constexpr const char* kCasters = "shadow_casters";

// The scene fills the upper 32 bits and the entity the lower 32, so scene 3 with entity 1 gives
// 0x300000001. This is how a test places an object in another scene.
std::uint64_t object_id(std::uint64_t scene, std::uint32_t entity) {
    return (scene << 32) | entity;
}

using korvel_test::blob;

// Copies the raw float bytes into a vector owned by the returned pointer, so the caller's vector
// may be destroyed straight away.
util::SharedBytes float_bytes(const std::vector<float>& values) {
    std::vector<std::uint8_t> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

ShadowLight light_of(std::uint32_t map_size) {
    ShadowLight light;
    light.map_size = map_size;
    // Half the width of the light's box: world x = -5 lands at -0.5 in clip space, which is u =
    // 0.25 in the map.
    light.extent = 10.0f;
    light.near_plane = 0.1f;
    light.far_plane = 20.0f;
    light.direction = {0.0f, 0.0f, -1.0f};  // along -z: world x and y map to the map's x and y
    return light;
}

// The matrix goes to the very start of the block, and any bytes after it stay zero.
ShadowUniformBytes shadow_uniforms_of(const glm::mat4& light_vp) {
    ShadowUniformBytes bytes{};
    std::memcpy(bytes.data(), &light_vp, sizeof(light_vp));
    return bytes;
}

// Four VertexVec4x3 records of a square of half-side `half` at height z, and the two
// triangles that face the light (counter-clockwise in framebuffer space).
std::vector<float> square_vertices(float half, float z) {
    std::vector<float> out;
    for (const auto& [x, y] : std::array<std::array<float, 2>, 4>{
             {{-half, -half}, {half, -half}, {half, half}, {-half, half}}}) {
        // Twelve floats per vertex: the position with w = 1, then (0, 0, 1, 0), then zeros.
        // instanced_row depends on this stride when it copies single corners.
        const std::array<float, 12> record{x, y, z, 1, 0, 0, 1, 0, 0, 0, 0, 0};
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}
// Both triangles wind against the order in which square_vertices emits the corners; swapping two
// indices of a triangle would turn it away from the light.
const std::vector<std::uint32_t> kSquareIndices{0, 2, 1, 0, 3, 2};

// Adds to the base fixture a context with synchronization validation, a pipeline for the casters,
// and helpers that draw the shadow map and read it back. Tests share one scene, kScene, and reach
// its map, light and frame sets through the context's scene_frames().
class ShadowTest : public korvel_test::ContextFixture {
  protected:
    void SetUp() override {
        ContextFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it is checked here
        // before a context is made.
        if (HasFatalFailure()) {
            return;
        }
        // The validation layer reads this variable when the instance is created, so it has to be
        // set before make_context.
        sync_validation_ = std::make_unique<korvel_test::ScopedEnv>(
            "VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT");
        make_context();
        install_caster_pipeline();
    }

    void TearDown() override {
        // The probe pipeline belongs to the context's device, so it is destroyed before the base
        // class tears the context down.
        probe_.reset();
        ContextFixture::TearDown();
    }

    // Null data leaves the contents unwritten, which suits the readback buffer in shade. Coherent
    // memory spares the host explicit flushes and invalidations.
    std::shared_ptr<Buffer> host_buffer(VkBufferUsageFlags usage, const void* data,
                                        std::size_t size) {
        auto buffer = Buffer::create(
            ctx().device(), size, usage,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        EXPECT_TRUE(buffer.ok());
        auto shared = std::make_shared<Buffer>(std::move(buffer).value());
        if (data != nullptr) {
            EXPECT_TRUE(shared->write(0, data, size).ok());
        }
        return shared;
    }

    // The pipeline the test objects are made with: its last set holds their uniform block,
    // so creation gives them a shadow set too. The shadow pass itself draws with the
    // context's shadow pipelines.
    void install_caster_pipeline() {
        PipelineDesc desc = PipelineDesc::create(kCasters)
                                .with_shaders(blob(embedded::test_shaders::frame_color_vert),
                                              blob(embedded::test_shaders::frame_color_frag))
                                .with_vertex_input(VertexPosColor::binding_description(0),
                                                   VertexPosColor::attribute_descriptions(0, 0, 1))
                                .with_set_layout(0, {})
                                .with_set_layout(1, {{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
                                                      VK_SHADER_STAGE_VERTEX_BIT, nullptr}});
        auto built = build_pipeline(ctx().build_context(), desc);
        ASSERT_TRUE(built.ok()) << built.error().name();
        // caster() puts the same name into each description, so this pipeline has to be installed
        // before the first object is added.
        ctx().pipelines().install(desc.name, std::move(built).value());
    }

    // An object casting a shadow whose uniform block is `model`.
    static RenderObjectDesc caster(const std::vector<float>& vertices, const glm::mat4& model) {
        // The vertex count and the indices are left to the callers, because square draws with an
        // index buffer and instanced_row without one.
        RenderObjectDesc desc;
        desc.pipeline = kCasters;
        desc.vertices = float_bytes(vertices);
        desc.uniforms = std::vector<std::uint8_t>(sizeof(model));
        std::memcpy(desc.uniforms->data(), &model, sizeof(model));
        desc.instance_count = 1;
        desc.casts_shadow = true;
        return desc;
    }

    // An indexed square of half-side `half` at height z, casting a shadow.
    static RenderObjectDesc square(const glm::mat4& model, float half, float z) {
        RenderObjectDesc desc = caster(square_vertices(half, z), model);
        desc.indices = std::make_shared<const std::vector<std::uint32_t>>(kSquareIndices);
        // Counts the distinct corners; the six indices use two of them twice.
        desc.vertex_count = 4;
        return desc;
    }

    // Ten small squares in a row along x at depth 0.5 (under an identity light matrix),
    // drawn without an index buffer; instance i sits at x = instance_x(i).
    static float instance_x(std::uint32_t i) { return -0.9f + 0.2f * static_cast<float>(i); }
    static RenderObjectDesc instanced_row(std::uint32_t shadow_instance_count) {
        const std::vector<float> corners = square_vertices(1.0f, 0.0f);
        std::vector<float> vertices;
        // Without an index buffer each triangle corner needs its own vertex, so the 12-float
        // record behind each of the six indices is copied out in index order.
        for (const std::uint32_t corner : kSquareIndices) {
            vertices.insert(vertices.end(), corners.begin() + corner * 12,
                            corners.begin() + corner * 12 + 12);
        }
        std::vector<float> instances;
        for (std::uint32_t i = 0; i < 10; ++i) {
            // The position is followed by 0.06, which shrinks the corners of half-side 1 so that
            // neighbours 0.2 apart leave lit gaps between them.
            const std::array<float, 8> record{instance_x(i), 0.0f, 0.5f, 0.06f, 0, 0, 0, 0};
            instances.insert(instances.end(), record.begin(), record.end());
        }
        RenderObjectDesc desc = caster(vertices, glm::mat4(1.0f));
        desc.instances = float_bytes(instances);
        desc.vertex_count = static_cast<std::uint32_t>(kSquareIndices.size());
        desc.instance_count = 10;
        // Kept apart from instance_count, which stays 10, so that a shadow count above 10 can be
        // tested too.
        desc.shadow_instance_count = shadow_instance_count;
        return desc;
    }

    // The id given here replaces whatever the description held. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    void add_object(std::uint64_t id, RenderObjectDesc desc) {
        desc.id = id;
        auto created = ctx().render_objects().create_render_object(std::move(desc));
        ASSERT_TRUE(created.ok()) << created.error().name();
    }

    // Stores the light for the scene, then makes its map or keeps the present one if the size is
    // the same. Afterwards the scene also has frame sets, which record_probe needs.
    void ensure_light(const ShadowLight& light) {
        ctx().scene_frames().set_shadow_light(kScene, light);
        auto ensured = ctx().scene_frames().ensure_shadow_resources(kScene, light);
        ASSERT_TRUE(ensured.ok()) << ensured.error().name();
    }

    // The view and sampler that the frame sets should hold now. Tests compare this with
    // bound_shadow_map to see whether the binding followed the target. The scene must have a map,
    // since the pointer is dereferenced.
    BoundShadowMap target_pair() {
        const ShadowMapTarget& target = *ctx().scene_frames().shadow_map(kScene);
        return {target.depth().view(), target.sampler()};
    }

    // A full-screen pipeline on the main pass that samples the scene's frame set binding 1.
    const Pipeline& probe() {
        // Built on first use, when the context's render pass and frame set layout exist, and then
        // reused by later draws of the same test.
        if (!probe_) {
            const std::shared_ptr<Device>& device = ctx().device();
            auto vert = create_owned_shader_module(
                device, embedded::test_shaders::shadow_probe_vert.bytes());
            auto frag = create_owned_shader_module(
                device, embedded::test_shaders::shadow_probe_frag.bytes());
            EXPECT_TRUE(vert.ok() && frag.ok());
            // The pipeline's sample count has to agree with the attachments of the main pass, so
            // it is taken from the context and not fixed here.
            GraphicsPipelineBuilder builder =
                GraphicsPipelineBuilder::start(VK_NULL_HANDLE, ctx().msaa_samples())
                    .add_stage(vert->handle(), VK_SHADER_STAGE_VERTEX_BIT, "main")
                    .add_stage(frag->handle(), VK_SHADER_STAGE_FRAGMENT_BIT, "main");
            // With culling off, the winding of the full-screen triangle does not matter.
            builder.rasterization.cullMode = VK_CULL_MODE_NONE;
            auto built = std::move(builder).build(
                device, ctx().render_pass()->handle(), {ctx().frame_set_layout()}, {{0, 1}},
                {VkPushConstantRange{VK_SHADER_STAGE_FRAGMENT_BIT, 0, 12}});
            EXPECT_TRUE(built.ok());
            probe_.emplace(std::move(built).value());
        }
        return *probe_;
    }

    // Into swapchain image `image`'s colour target and framebuffer.
    void record_probe(VkCommandBuffer cmd, std::uint32_t image) {
        const DeviceFunctions& fns = ctx().device()->fns();
        // Clear values are matched to attachments by index: the first stays zero for colour, the
        // second clears depth to 1.0, the far end.
        std::array<VkClearValue, 2> clears{};
        clears[1].depthStencil = {1.0f, 0};
        VkRenderPassBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        begin.renderPass = ctx().render_pass()->handle();
        begin.framebuffer = ctx().framebuffers()[image].handle();
        begin.renderArea = {{0, 0}, {kWidth, kHeight}};
        begin.clearValueCount = static_cast<std::uint32_t>(clears.size());
        begin.pClearValues = clears.data();
        fns.vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
        const VkViewport viewport{0, 0, kWidth, kHeight, 0, 1};
        fns.vkCmdSetViewport(cmd, 0, 1, &viewport);
        const VkRect2D scissor{{0, 0}, {kWidth, kHeight}};
        fns.vkCmdSetScissor(cmd, 0, 1, &scissor);
        const Pipeline& pipeline = probe();
        fns.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline());
        // Each image has its own frame set, so drawing to several images also checks that the map
        // was bound into each set used.
        const VkDescriptorSet set = (*ctx().scene_frames().frame_sets(kScene))[image].set;
        fns.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout(), 0, 1,
                                    &set, 0, nullptr);
        // These three floats fill the 12-byte push constant range declared in probe(); the two
        // must change together.
        const std::array<float, 3> constants{kWidth, kHeight, kReference};
        fns.vkCmdPushConstants(cmd, pipeline.layout(), VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                               sizeof(constants), constants.data());
        // No vertex buffer is bound: the vertex shader makes the three corners itself.
        fns.vkCmdDraw(cmd, 3, 1, 0, 0);
        fns.vkCmdEndRenderPass(cmd);
    }

    // `frames` times the scene's shadow pass and then a draw that samples the map, in one
    // submission, each frame on the next swapchain image as the frame loop would; the pixels
    // of the last draw (4 bytes each, 0 or 255 per channel).
    std::vector<std::uint8_t> shade(std::uint32_t frames = 1) {
        const DeviceFunctions& fns = ctx().device()->fns();
        // Frame n draws into image n, so `frames` must lie between 1 and the image count. At 0 the
        // index frames - 1 below would wrap round.
        EXPECT_LE(frames, ctx().swapchain()->image_count());
        const Texture& target = ctx().swapchain()->color_targets()[frames - 1];
        EXPECT_EQ(texel_size(target.desc().format), 4u);
        // 640 x 480 x 4 gives 1,228,800 bytes.
        const std::size_t bytes = std::size_t{kWidth} * kHeight * 4;
        auto readback = host_buffer(VK_BUFFER_USAGE_TRANSFER_DST_BIT, nullptr, bytes);

        // All frames share one command buffer, so only the synchronization recorded in it orders
        // the writes and reads of the map. There is no host wait between frames that could hide a
        // missing dependency.
        const VkCommandBuffer cmd = *begin_single_time_commands(*ctx().graphics_command_pool());
        for (std::uint32_t frame = 0; frame < frames; ++frame) {
            ctx().scene_frames().record_shadow_pass(cmd, kScene);
            record_probe(cmd, frame);
        }
        // Makes the colour writes of the last draw available to the copy and moves the image to a
        // layout it can be copied from. oldLayout has to name the layout the main pass left
        // behind, or the pixels may be lost.
        VkImageMemoryBarrier to_source{};
        to_source.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        to_source.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        to_source.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        to_source.oldLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        to_source.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        to_source.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        to_source.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        to_source.image = target.image();
        to_source.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        fns.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                                 VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1,
                                 &to_source);
        // Row length and image height stay zero, which means tightly packed rows. lit() counts on
        // that when it multiplies y by kWidth.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {kWidth, kHeight, 1};
        fns.vkCmdCopyImageToBuffer(cmd, target.image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                   readback->handle(), 1, &region);
        // Waiting for a submission to finish does not by itself make transfer writes visible to
        // the host; this barrier does, for the read at the end.
        VkBufferMemoryBarrier to_host{};
        to_host.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
        to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        to_host.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        to_host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        to_host.buffer = readback->handle();
        to_host.size = VK_WHOLE_SIZE;
        fns.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0,
                                 0, nullptr, 1, &to_host, 0, nullptr);
        EXPECT_TRUE(
            end_single_time_commands(*ctx().graphics_command_pool(), ctx().gpu().graphics, cmd)
                .ok());

        std::vector<std::uint8_t> pixels(bytes);
        EXPECT_TRUE(readback->read(0, pixels.data(), bytes).ok());
        return pixels;
    }

    // Whether the map position (u, v), each 0..1, came out lit in `pixels`.
    static bool lit(const std::vector<std::uint8_t>& pixels, float u, float v) {
        // The clamp keeps 1.0 inside the picture: u = 1 gives column 640, which becomes 639.
        // Position (0.5, 0.5) is column 320 of row 240, so byte 615,681 is read. The + 1 picks the
        // second channel, which is green in both RGBA and BGRA order.
        const auto x = std::min(static_cast<std::uint32_t>(u * kWidth), kWidth - 1);
        const auto y = std::min(static_cast<std::uint32_t>(v * kHeight), kHeight - 1);
        return pixels[(std::size_t{y} * kWidth + x) * 4 + 1] > 127;
    }
    // The map position of a point in light clip space.
    static float map_coord(float ndc) { return (ndc + 1.0f) / 2.0f; }

  private:
    // Held as a member so that the variable stays set for the whole test and covers a context made
    // later on as well.
    std::unique_ptr<korvel_test::ScopedEnv> sync_validation_;
    std::optional<Pipeline> probe_;
};

// Where the light matrix comes from decides where the square lands in the map.
struct LightMatrixCase {
    std::string name;
    bool given_uniforms;  // else computed from the light
    glm::mat4 model;
    float shadow_u;  // where the square's shadow must be
};

class ShadowLightMatrixTest : public ShadowTest,
                              public ::testing::WithParamInterface<LightMatrixCase> {};

TEST_P(ShadowLightMatrixTest, SquareInFrontOfTheLightDarkensItsPartOfTheMap) {
    const LightMatrixCase& c = GetParam();
    ensure_light(light_of(kMapSize));
    if (c.given_uniforms) {
        // Identity but shifted: the square at x = 0 lands at x = +0.5 of the map.
        ctx().scene_frames().set_shadow_uniforms(
            kScene,
            shadow_uniforms_of(glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0.0f, 0.0f))));
    }
    // Half-side 0.2 in clip space: 2 world units under the computed 10-unit box, 0.2 under
    // the given matrix.
    const float half = c.given_uniforms ? 0.2f : 2.0f;
    // The given matrix leaves z alone, so 0.5 is the depth stored in the map, nearer than the 0.75
    // reference. Under the computed matrix z is a world height.
    const float z = c.given_uniforms ? 0.5f : 0.0f;
    add_object(object_id(kScene, 1), square(c.model, half, z));

    const std::vector<std::uint8_t> pixels = shade();
    // In the computed case the square covers u from 0.15 to 0.35 and v from 0.4 to 0.6. The
    // mirrored position must be lit, which catches a flipped x axis, and so must the same column
    // near the edge, which rules out a dark strip over the full height.
    EXPECT_FALSE(lit(pixels, c.shadow_u, 0.5f));
    EXPECT_TRUE(lit(pixels, 1.0f - c.shadow_u, 0.5f));
    EXPECT_TRUE(lit(pixels, c.shadow_u, 0.1f));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ShadowLightMatrixTest,
    ::testing::Values(
        // Model moves the square to world x = -5, half the box's half-side.
        LightMatrixCase{"computed", false,
                        glm::translate(glm::mat4(1.0f), glm::vec3(-5.0f, 0.0f, 0.0f)), 0.25f},
        LightMatrixCase{"given", true, glm::mat4(1.0f), 0.75f}),
    [](const auto& param_info) { return param_info.param.name; });

// Each of the three squares would darken the centre if it were drawn, so a single lit pixel shows
// that all of them were skipped.
TEST_F(ShadowTest, ObjectsThatDoNotCastAShadowLeaveTheMapClear) {
    ensure_light(light_of(kMapSize));
    RenderObjectDesc hidden = square(glm::mat4(1.0f), 2.0f, 0.0f);
    hidden.visible = false;
    add_object(object_id(kScene, 1), std::move(hidden));
    RenderObjectDesc no_caster = square(glm::mat4(1.0f), 2.0f, 0.0f);
    no_caster.casts_shadow = false;
    add_object(object_id(kScene, 2), std::move(no_caster));
    // Another scene's object.
    add_object(object_id(kScene + 1, 1), square(glm::mat4(1.0f), 2.0f, 0.0f));

    EXPECT_TRUE(lit(shade(), 0.5f, 0.5f));
}

// The expected number is the smaller of the shadow count and the ten instances the object has, so
// 12 still gives 10 and 0 gives none.
struct InstanceCase {
    std::uint32_t shadow_instance_count;
    std::uint32_t expected_drawn;
};

class ShadowInstanceTest : public ShadowTest, public ::testing::WithParamInterface<InstanceCase> {};

TEST_P(ShadowInstanceTest, InstancedObjectDrawsAtMostItsShadowInstanceCount) {
    const InstanceCase& c = GetParam();
    ensure_light(light_of(kMapSize));
    ctx().scene_frames().set_shadow_uniforms(kScene, shadow_uniforms_of(glm::mat4(1.0f)));
    add_object(object_id(kScene, 1), instanced_row(c.shadow_instance_count));

    const std::vector<std::uint8_t> pixels = shade();
    for (std::uint32_t i = 0; i < 10; ++i) {
        // Instances are drawn from index 0 upwards. With a count of 4, instance 3 at x = -0.3 (u =
        // 0.35) is dark and instance 4 at x = -0.1 (u = 0.45) is lit.
        EXPECT_EQ(lit(pixels, map_coord(instance_x(i)), 0.5f), i >= c.expected_drawn)
            << "instance " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, ShadowInstanceTest,
                         ::testing::Values(InstanceCase{4, 4}, InstanceCase{0, 0},
                                           InstanceCase{12, 10}),
                         [](const auto& param_info) {
                             // The count makes each case name distinct, as gtest requires within a
                             // suite.
                             return "shadow_count_" +
                                    std::to_string(param_info.param.shadow_instance_count);
                         });

// The map is cleared while an earlier frame's draw may still sample it, and sampled right
// after it is written; synchronization validation watches both.
TEST_F(ShadowTest, FramesInARowRewriteAndSampleTheMapWithoutHazards) {
    ensure_light(light_of(kMapSize));
    add_object(object_id(kScene, 1), square(glm::mat4(1.0f), 2.0f, 0.0f));

    // shade(2) draws into images 0 and 1, so both must exist.
    ASSERT_GE(ctx().swapchain()->image_count(), 2u);
    // Two frames in one submission make the second clear follow the first frame's sampling
    // directly. The next call then starts from a map used by an earlier submission.
    EXPECT_FALSE(lit(shade(2), 0.5f, 0.5f));
    EXPECT_FALSE(lit(shade(1), 0.5f, 0.5f));
}

TEST_F(ShadowTest, NewMapSizeReplacesTheTargetOnceAndRebindsEveryFrameSet) {
    ensure_light(light_of(1024));
    ASSERT_NE(ctx().scene_frames().frame_sets(kScene), nullptr);
    EXPECT_EQ(ctx().scene_frames().frame_sets(kScene)->size(), ctx().swapchain()->image_count());
    EXPECT_EQ(ctx().scene_frames().bound_shadow_map(kScene), target_pair());

    ensure_light(light_of(2048));
    // This reference is used again after the next ensure_light, which relies on an equal size
    // keeping the same target.
    const ShadowMapTarget& replaced = *ctx().scene_frames().shadow_map(kScene);
    EXPECT_EQ(replaced.size(), 2048u);
    EXPECT_EQ(replaced.name(), "engine_shadow_depth");
    const BoundShadowMap after_change = target_pair();
    EXPECT_EQ(ctx().scene_frames().bound_shadow_map(kScene), after_change);

    ensure_light(light_of(2048));
    // The same view, sampler and framebuffer show that asking for 2048 twice did not build a
    // second target.
    EXPECT_EQ(target_pair(), after_change);
    EXPECT_EQ(ctx().scene_frames().shadow_map(kScene)->framebuffer(), replaced.framebuffer());

    // The sets hold the new map: a draw samples what the new pass wrote.
    add_object(object_id(kScene, 1), square(glm::mat4(1.0f), 2.0f, 0.0f));
    EXPECT_FALSE(lit(shade(), 0.5f, 0.5f));
}

// Work the GPU cannot finish until the host sets an event: a device-idle wait would block
// until a watchdog gives up and sets it.
TEST_F(ShadowTest, SameSizeLaterWaitsForNothing) {
    ensure_light(light_of(kMapSize));
    const BoundShadowMap before = target_pair();

    const std::shared_ptr<Device>& device = ctx().device();
    const DeviceFunctions& fns = device->fns();
    VkEventCreateInfo event_info{};
    event_info.sType = VK_STRUCTURE_TYPE_EVENT_CREATE_INFO;
    VkEvent event = VK_NULL_HANDLE;
    ASSERT_EQ(fns.vkCreateEvent(device->handle(), &event_info, nullptr, &event), VK_SUCCESS);
    auto buffers = allocate_command_buffers(*ctx().graphics_command_pool(), 1);
    ASSERT_TRUE(buffers.ok());
    const CommandBuffer& blocked = buffers->front();
    ASSERT_TRUE(blocked.begin_one_time().ok());
    // The source stage is HOST because the signal comes from vkSetEvent. Until then the submission
    // cannot finish, so the device is busy during the call under test.
    fns.vkCmdWaitEvents(blocked.handle(), 1, &event, VK_PIPELINE_STAGE_HOST_BIT,
                        VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, nullptr, 0, nullptr, 0, nullptr);
    ASSERT_TRUE(blocked.end().ok());
    auto fence = Fence::create(device, false);
    ASSERT_TRUE(fence.ok());
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    const VkCommandBuffer handle = blocked.handle();
    submit.pCommandBuffers = &handle;
    ASSERT_EQ(fns.vkQueueSubmit(ctx().gpu().graphics.handle, 1, &submit, fence->handle()),
              VK_SUCCESS);

    // The mutex guards `done`, which both threads use. watchdog_fired is written by the watchdog
    // alone and read only after join, so that read needs no lock.
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    bool watchdog_fired = false;
    // Waits up to 60 seconds for `done`; the predicate also covers a notification sent before the
    // wait starts. On a timeout it sets the event itself, so a call stuck on the device returns
    // and the test fails instead of hanging.
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!done_cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
            watchdog_fired = true;
            fns.vkSetEvent(device->handle(), event);
        }
    });

    auto again = ctx().scene_frames().ensure_shadow_resources(kScene, light_of(kMapSize));
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    done_cv.notify_one();
    watchdog.join();
    // If the watchdog stayed quiet the event is still unset, and the unlimited fence wait below
    // would never return.
    if (!watchdog_fired) {
        fns.vkSetEvent(device->handle(), event);
    }
    const VkFence fence_handle = fence->handle();
    // An event may be destroyed only once the commands using it have completed, so the fence wait
    // stands before vkDestroyEvent.
    EXPECT_EQ(fns.vkWaitForFences(device->handle(), 1, &fence_handle, VK_TRUE, UINT64_MAX),
              VK_SUCCESS);
    fns.vkDestroyEvent(device->handle(), event, nullptr);

    EXPECT_FALSE(watchdog_fired) << "ensure_shadow_resources waited for the device";
    EXPECT_TRUE(again.ok());
    EXPECT_EQ(target_pair(), before);
    EXPECT_EQ(ctx().scene_frames().bound_shadow_map(kScene), before);
}

TEST_F(ShadowTest, SwapchainRebuildGetsTheMapIntoTheNewFrameSets) {
    ensure_light(light_of(kMapSize));
    add_object(object_id(kScene, 1), square(glm::mat4(1.0f), 2.0f, 0.0f));
    ASSERT_FALSE(lit(shade(), 0.5f, 0.5f));

    // What a swapchain rebuild does to the frame sets.
    ASSERT_TRUE(ctx().wait_idle().ok());
    // The scene drops its handles before the sets behind them are reset. The idle wait comes first
    // because descriptor sets must not go away while the GPU uses them.
    ctx().scene_frames().forget_all_frame_sets();
    ASSERT_TRUE(ctx().frame_sets().reset().ok());

    // The size is unchanged and the map is still there, yet it has to be written into the new
    // sets. An early return on equal size alone would leave them without it.
    ensure_light(light_of(kMapSize));
    EXPECT_EQ(ctx().scene_frames().bound_shadow_map(kScene), target_pair());
    EXPECT_FALSE(lit(shade(), 0.5f, 0.5f));
}

TEST_F(ShadowTest, FrameSetsMadeAfterTheMapStillGetIt) {
    ensure_light(light_of(kMapSize));
    // The sets dropped and made again: the new ones start with the default texture and must
    // not be taken for bound.
    ctx().scene_frames().forget_frame_sets(kScene);
    // This call makes the sets without going through the shadow code, so the next ensure_light
    // finds sets that exist but do not hold the map.
    ASSERT_TRUE(ctx().scene_frames().ensure_frame_uniforms(kScene).ok());

    ensure_light(light_of(kMapSize));
    add_object(object_id(kScene, 1), square(glm::mat4(1.0f), 2.0f, 0.0f));
    EXPECT_FALSE(lit(shade(), 0.5f, 0.5f));
}

TEST_F(ShadowTest, SizesTheDeviceCannotMakeAreErrorsAndKeepTheOldMap) {
    ensure_light(light_of(1024));
    const BoundShadowMap before = target_pair();
    const VkPhysicalDeviceLimits& limits = ctx().device()->caps().properties.limits;
    // The map is a square image and also a framebuffer attachment, so the smallest of the three
    // limits decides. One more than that is the first size too large.
    const std::uint32_t largest = std::min(
        {limits.maxImageDimension2D, limits.maxFramebufferWidth, limits.maxFramebufferHeight});

    for (const std::uint32_t size : {0u, largest + 1}) {
        SCOPED_TRACE(size);
        auto ensured = ctx().scene_frames().ensure_shadow_resources(kScene, light_of(size));
        ASSERT_FALSE(ensured.ok());
        EXPECT_NE(ensured.error().description().find("shadow map size"), std::string::npos);
        // A refused size has to leave both the old target and its binding in place, so the scene
        // can go on drawing with the 1024 map.
        EXPECT_EQ(ctx().scene_frames().shadow_map(kScene)->size(), 1024u);
        EXPECT_EQ(ctx().scene_frames().bound_shadow_map(kScene), before);
    }
    // A scene without a map gets none.
    EXPECT_FALSE(ctx().scene_frames().ensure_shadow_resources(kScene + 1, light_of(0)).ok());
    EXPECT_EQ(ctx().scene_frames().shadow_map(kScene + 1), nullptr);
}

TEST_F(ShadowTest, RemovingTheLightForgetsTheMapAndItsBinding) {
    ensure_light(light_of(kMapSize));
    ctx().scene_frames().remove_shadow_light(kScene);
    EXPECT_EQ(ctx().scene_frames().shadow_light(kScene), nullptr);
    EXPECT_EQ(ctx().scene_frames().shadow_map(kScene), nullptr);
    EXPECT_FALSE(ctx().scene_frames().bound_shadow_map(kScene).has_value());
    // The frame sets outlive the light, and the new map below is bound into them.
    EXPECT_NE(ctx().scene_frames().frame_sets(kScene), nullptr);

    // A light enabled again gets a fresh map into the same sets.
    ensure_light(light_of(kMapSize));
    add_object(object_id(kScene, 1), square(glm::mat4(1.0f), 2.0f, 0.0f));
    EXPECT_FALSE(lit(shade(), 0.5f, 0.5f));
}

TEST_F(ShadowTest, FrameUniformsGoIntoTheBufferOfTheImage) {
    ASSERT_TRUE(ctx().scene_frames().ensure_frame_uniforms(kScene).ok());
    const std::uint32_t images = ctx().swapchain()->image_count();
    ASSERT_EQ((*ctx().scene_frames().uniform_buffers(kScene)).size(), images);
    FrameUboBytes block{};
    for (std::size_t i = 0; i < block.size(); ++i) {
        // The bytes count up from 1 and wrap after 255, so shifted or unwritten data shows in the
        // comparison.
        block[i] = static_cast<std::uint8_t>(i + 1);
    }
    ctx().scene_frames().set_frame_uniforms(kScene, block);

    const std::uint32_t last = images - 1;
    // The last image has the highest valid index, and the call after it uses one past that.
    // Reading the buffer back afterwards also shows that the refused write left it alone.
    ctx().scene_frames().write_frame_uniforms(kScene, last);
    ctx().scene_frames().write_frame_uniforms(kScene, images);  // no such image: nothing happens
    FrameUboBytes written{};
    ASSERT_TRUE((*ctx().scene_frames().uniform_buffers(kScene))[last]
                    ->read(0, written.data(), written.size())
                    .ok());
    EXPECT_EQ(written, block);

    // A second call keeps the sets it made.
    const VkDescriptorSet first = (*ctx().scene_frames().frame_sets(kScene))[0].set;
    ASSERT_TRUE(ctx().scene_frames().ensure_frame_uniforms(kScene).ok());
    EXPECT_EQ((*ctx().scene_frames().frame_sets(kScene))[0].set, first);
}

}  // namespace
}  // namespace core::vulkan
