/*
 * Runs the render object store of a Vulkan context through creation, updates, texture changes and
 * destruction, and checks what it keeps, logs and gives back. The fixture installs object
 * pipelines and a shadow pipeline first, because creating an object looks up its pipeline by name.
 * Tests then act on objects by id and look at the stored object, the waiting descriptions, the
 * release queue and the count of live descriptor sets. The frame counter is moved by hand, so
 * delayed releases happen at exact frames. Some tests also record an offscreen draw, which makes
 * the validation layer check the descriptors in use.
 */
#include "support/context_fixture.h"
#include "support/embedded_bytes.h"
#include "support/log_capture.h"
#include "support/poison_lock.h"

#include "embedded/test_shaders.h"
#include "util/panic.h"
#include "vulkan/one_time_commands.h"
#include "vulkan/pipeline_build_thread.h"
#include "vulkan/pipeline_builder.h"
#include "vulkan/records/vertex_layouts.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using core::util::EmbeddedBlob;
using core::util::Result;
using core::util::SharedBytes;
using core::vulkan::Buffer;
using core::vulkan::Framebuffer;
using core::vulkan::Pipeline;
using core::vulkan::PipelineDesc;
using core::vulkan::RenderObject;
using core::vulkan::RenderObjectDesc;
using core::vulkan::RenderObjects;
using core::vulkan::Texture;
using core::vulkan::VulkanContext;
using korvel_test::TargetLogCapture;

// Log target that the captures listen on. Tests compare whole lines, so a reworded message under
// this target breaks them.
constexpr const char* kTarget = "core::vulkan::vulkan_context";
// Side in pixels of the square offscreen target. Images, framebuffer, render area, viewport and
// scissor share it and have to agree.
constexpr std::uint32_t kDrawSize = 64;

// Object pipelines the tests register, by the set layouts that matter here.
constexpr const char* kObject = "object";         // set 1: uniform block 0, texture 1 (drawn)
// With a single layout there is no object-level set to allocate, so objects on this pipeline have
// no object set.
constexpr const char* kFrameOnly = "frame_only";  // set 0 only
constexpr const char* kUboOnly = "ubo_only";      // set 1: uniform block 0
constexpr const char* kTextureOnly = "tex_only";  // set 1: texture 1
// Sets 1 and 2 differ on purpose: an object set taken from the last layout can be told from one
// taken from set 1.
constexpr const char* kThreeSets = "three_sets";  // set 1 material, set 2: block 0, texture 1

using korvel_test::blob;

// One descriptor per binding and no immutable samplers.
VkDescriptorSetLayoutBinding binding(std::uint32_t number, VkDescriptorType type,
                                     VkShaderStageFlags stages) {
    return {number, type, 1, stages, nullptr};
}

// The block stays at binding 0 and the sampler at binding 1 in each pipeline that has them, so a
// pipeline with the texture alone has a gap at 0.
const VkDescriptorSetLayoutBinding kBlock =
    binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_VERTEX_BIT);
const VkDescriptorSetLayoutBinding kSampler =
    binding(1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT);

// Builds a description in which object_sets[i] becomes set i + 1, after a set 0 that is given an
// empty list here. Two entries therefore make three layouts, and an empty vector leaves set 0
// alone.
PipelineDesc pipeline_desc(const std::string& name,
                           std::vector<PipelineDesc::SetBindings> object_sets) {
    // Compares the text of the name. Other names get the plain shaders even when their layouts
    // match this one, as "late" does in the async test.
    const bool drawn = name == kObject;
    PipelineDesc desc =
        PipelineDesc::create(name)
            .with_shaders(blob(drawn ? embedded::test_shaders::ctxobj_object_vert
                                     : embedded::test_shaders::ctxobj_plain_vert),
                          blob(drawn ? embedded::test_shaders::ctxobj_object_frag
                                     : embedded::test_shaders::ctxobj_plain_frag))
            .with_vertex_input(core::vulkan::VertexPosTex::binding_description(0),
                               core::vulkan::VertexPosTex::attribute_descriptions(0, 0, 1))
            .with_set_layout(0, {});
    for (std::size_t i = 0; i < object_sets.size(); ++i) {
        // The description is moved into the call and assigned back from its result, so nothing may
        // read desc between the two.
        desc = std::move(desc).with_set_layout(static_cast<std::uint32_t>(i + 1),
                                               std::move(object_sets[i]));
    }
    // Without culling, winding does not matter. The indexed draw uses 0, 1, 2 and then 2, 1, 0,
    // which face opposite ways.
    desc.cull_mode = VK_CULL_MODE_NONE;
    return desc;
}

std::vector<PipelineDesc> test_pipelines() {
    // The outer braces list object sets and the inner ones the bindings of a set: {{kBlock,
    // kSampler}} is one set with two bindings, {{kBlock}, {kBlock, kSampler}} is two sets.
    return {pipeline_desc(kObject, {{kBlock, kSampler}}), pipeline_desc(kFrameOnly, {}),
            pipeline_desc(kUboOnly, {{kBlock}}), pipeline_desc(kTextureOnly, {{kSampler}}),
            pipeline_desc(kThreeSets, {{kBlock}, {kBlock, kSampler}})};
}

SharedBytes shared(std::vector<std::uint8_t> bytes) {
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// A triangle of position-and-texture vertices.
std::vector<std::uint8_t> triangle() {
    // Three vertices of five floats, x y z then u v: 15 floats, 60 bytes. Buffers of 60 bytes
    // elsewhere in these tests match this size.
    const float v[] = {-1, -1, 0, 0, 0, 1, -1, 0, 1, 0, 0, 1, 0, 0, 1};
    std::vector<std::uint8_t> bytes(sizeof v);
    std::memcpy(bytes.data(), v, sizeof v);
    return bytes;
}

// An identity model matrix, padded with `fill` to `size` bytes.
std::vector<std::uint8_t> uniform_bytes(std::size_t size, std::uint8_t fill = 0) {
    // Fills first and then lays the 64-byte matrix over the front, so uniform_bytes(200, 2) has
    // the matrix in bytes 0 to 63 and the value 2 in bytes 64 to 199. A size below 64 cuts the
    // matrix short instead of writing past the end.
    std::vector<std::uint8_t> bytes(size, fill);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(bytes.data(), identity, std::min(size, sizeof identity));
    return bytes;
}

// Describes a drawable triangle without indices, instance data or texture. Passing nullopt as
// uniform_size leaves the uniforms unset, which is a different case from an empty block.
RenderObjectDesc object_desc(std::uint64_t id, std::string pipeline,
                             std::optional<std::size_t> uniform_size = 64,
                             bool casts_shadow = false) {
    RenderObjectDesc desc;
    desc.id = id;
    desc.pipeline = std::move(pipeline);
    desc.vertices = shared(triangle());
    desc.vertex_count = 3;
    desc.instance_count = 1;
    if (uniform_size) {
        desc.uniforms = uniform_bytes(*uniform_size);
    }
    desc.casts_shadow = casts_shadow;
    return desc;
}

// Fixture that owns the offscreen target and wraps the store in short helpers. Helpers that use
// ASSERT stop only themselves when they fail, so a caller that depends on their outcome has to
// check it.
class RenderObjectsTest : public korvel_test::ContextFixture {
  protected:
    void SetUp() override {
        ContextFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function alone. Without this test
        // the code below would go on to use a context that may not be there.
        if (HasFatalFailure()) {
            return;
        }
        make_context();
        ASSERT_TRUE(has_context());
        for (const PipelineDesc& desc : test_pipelines()) {
            // Built and installed directly, so these pipelines are ready before a test creates its
            // first object, whatever a test later sets for async builds.
            auto built = core::vulkan::build_pipeline(ctx().build_context(), desc);
            ASSERT_TRUE(built.ok()) << desc.name << ": " << built.error().name();
            ctx().pipelines().install(desc.name, std::move(built).value());
        }
        // The expected sets below rest on these counts: one layout means no object set, and three
        // put the object set at index 2.
        ASSERT_EQ(ctx().pipelines().at(kFrameOnly).set_layouts().size(), 1u);
        ASSERT_EQ(ctx().pipelines().at(kThreeSets).set_layouts().size(), 3u);
        // A shadow pipeline whose set 0 has the uniform block at binding 0, whatever the
        // context itself carries.
        auto shadow =
            core::vulkan::build_pipeline(ctx().build_context(), pipeline_desc("shadow", {}));
        ASSERT_TRUE(shadow.ok()) << shadow.error().name();
        // Tests that expect a shadow set compare its layout with the first one of this pipeline.
        ctx().replace_shadow_pipeline(std::move(shadow).value());
    }

    void TearDown() override {
        // The framebuffer refers to the image views, so it goes before the images. All of them go
        // before the base teardown, since Vulkan wants child objects destroyed before their
        // device.
        framebuffer.reset();
        depth.clear();
        color.reset();
        ContextFixture::TearDown();
    }

    RenderObjects& render_objects() { return ctx().render_objects(); }

    // Returns null for an unknown id. What read() returned is gone once this call ends, so the
    // pointer is good only until the store next changes; fetch it again after an update or a
    // replacement.
    const RenderObject* object(std::uint64_t id) {
        auto objects = render_objects().read();
        auto found = objects->find(id);
        return found == objects->end() ? nullptr : &found->second;
    }
    std::size_t object_count() { return render_objects().read()->size(); }
    // Counts object sets and shadow sets together, including those of destroyed objects that still
    // wait in the release queue.
    std::uint32_t live_sets() { return ctx().object_set_allocator()->live_sets(); }

    // Success does not mean that the object exists: while its pipeline is still being built, the
    // description is put aside and the result is still ok.
    void create(RenderObjectDesc desc) {
        auto created = render_objects().create_render_object(std::move(desc));
        ASSERT_TRUE(created.ok()) << created.error().name();
    }

    std::shared_ptr<Buffer> buffer(VkDeviceSize size, VkBufferUsageFlags usage) {
        auto made = Buffer::create(
            ctx().device(), size, usage,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        // EXPECT is used because ASSERT returns without a value and so cannot stand in a function
        // that returns something.
        EXPECT_TRUE(made.ok()) << made.error().name();
        return std::make_shared<Buffer>(std::move(made).value());
    }

    // A sampled 2 × 2 texture, ready to be read by a shader.
    std::shared_ptr<Texture> texture() {
        // The transfer usage is needed for the upload that follows, which copies the pixels into
        // the image. Four pixels of four bytes make the 16 bytes passed there.
        auto made = core::vulkan::create_image(
            ctx().device(),
            {VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
             2, 2, 1, VK_IMAGE_ASPECT_COLOR_BIT, 1, VK_SAMPLE_COUNT_1_BIT, true});
        EXPECT_TRUE(made.ok()) << made.error().name();
        auto uploaded = made->upload_pixels(*ctx().graphics_command_pool(), ctx().gpu().graphics,
                                            std::vector<std::uint8_t>(16, 0x80));
        EXPECT_TRUE(uploaded.ok()) << uploaded.error().name();
        return std::make_shared<Texture>(std::move(made).value());
    }

    // Entries due by the given frame have been released when this returns. Something retired at
    // frame 10 is still held at 13 and gone at 14.
    void advance_to(std::uint64_t frame) { ctx().skip_to_frame(frame); }

    // Draws the object once into an offscreen target and waits for it. The validation layer
    // checks every descriptor the shaders read: a set naming a released buffer, or a binding
    // never written, fails the test.
    void draw(std::uint64_t id) {
        // A failed ASSERT in there returns here without a target, so the empty framebuffer is the
        // sign to give up.
        ensure_draw_target();
        if (!framebuffer) {
            return;
        }
        VulkanContext& c = ctx();
        const auto& fns = c.device()->fns();
        VkCommandBuffer cmd = *core::vulkan::begin_single_time_commands(*c.graphics_command_pool());
        // Indexed by attachment: 0 is the color, left at zero, and 1 is the depth, cleared to the
        // far value 1.0.
        VkClearValue clears[2]{};
        clears[1].depthStencil = {1.0f, 0};
        VkRenderPassBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        begin.renderPass = c.render_pass()->handle();
        begin.framebuffer = framebuffer->handle();
        begin.renderArea = {{0, 0}, {kDrawSize, kDrawSize}};
        begin.clearValueCount = 2;
        begin.pClearValues = clears;
        fns.vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
        {
            // The block ends the access to the store once the commands are recorded, before they
            // are submitted and waited for. The caller must not change the object in between, as
            // the commands name its buffers.
            auto objects = c.render_objects().read();
            const RenderObject& o = objects->at(id);
            const Pipeline& pipeline = c.pipelines().at(o.pipeline_name);
            fns.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline());
            const VkViewport viewport{0, 0, kDrawSize, kDrawSize, 0, 1};
            const VkRect2D scissor{{0, 0}, {kDrawSize, kDrawSize}};
            fns.vkCmdSetViewport(cmd, 0, 1, &viewport);
            fns.vkCmdSetScissor(cmd, 0, 1, &scissor);
            // An object without a set skips the bind. Otherwise the set goes to the last index of
            // the pipeline layout, for example 2 - 1 = 1 for kObject, matching the layout it was
            // allocated from.
            if (o.object_set) {
                const VkDescriptorSet set = o.object_set->handle();
                fns.vkCmdBindDescriptorSets(
                    cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout(),
                    static_cast<std::uint32_t>(pipeline.set_layouts().size() - 1), 1, &set, 0,
                    nullptr);
            }
            const VkBuffer vertices = o.vertex_buffer->handle();
            const VkDeviceSize offset = 0;
            fns.vkCmdBindVertexBuffers(cmd, pipeline.vertex_binding(), 1, &vertices, &offset);
            // Indices are 32-bit. Both branches draw a single instance whatever instance_count
            // says, and neither the instance buffer nor the visible flag is looked at, so hidden
            // objects can be drawn here too.
            if (o.index_buffer) {
                fns.vkCmdBindIndexBuffer(cmd, o.index_buffer->handle(), 0, VK_INDEX_TYPE_UINT32);
                fns.vkCmdDrawIndexed(cmd, o.index_count, 1, 0, 0, 0);
            } else {
                fns.vkCmdDraw(cmd, o.vertex_count, 1, 0, 0);
            }
        }
        fns.vkCmdEndRenderPass(cmd);
        EXPECT_TRUE(core::vulkan::end_single_time_commands(*c.graphics_command_pool(),
                                                           c.gpu().graphics, cmd)
                        .ok());
    }

  private:
    // Makes the target on the first draw of a test and keeps it for later ones. On failure the
    // framebuffer stays empty, which draw() checks.
    void ensure_draw_target() {
        if (framebuffer) {
            return;
        }
        VulkanContext& c = ctx();
        // The images below have one sample per pixel, and a framebuffer's attachments must match
        // the sample count of its render pass.
        ASSERT_EQ(c.msaa_samples(), VK_SAMPLE_COUNT_1_BIT);
        // Uses the swapchain's format because the attachment has to match the format that the
        // context's render pass was made for.
        auto target = core::vulkan::create_image(
            c.device(),
            {c.swapchain()->format().format, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, kDrawSize,
             kDrawSize, 1, VK_IMAGE_ASPECT_COLOR_BIT, 1, VK_SAMPLE_COUNT_1_BIT, false});
        ASSERT_TRUE(target.ok()) << target.error().name();
        color.emplace(std::move(target).value());
        auto depths = core::vulkan::create_depth_textures(
            c.device(), c.depth_format(), {kDrawSize, kDrawSize}, VK_SAMPLE_COUNT_1_BIT, 1);
        ASSERT_TRUE(depths.ok()) << depths.error().name();
        depth = std::move(depths).value();
        const VkImageView color_view = color->view();
        const std::vector<VkImageView> depth_views = core::vulkan::texture_views(depth);
        auto made = core::vulkan::create_framebuffers(c.device(), c.render_pass()->handle(),
                                                      {0, 0, kDrawSize, kDrawSize},
                                                      {&color_view, 1}, depth_views, {});
        ASSERT_TRUE(made.ok()) << made.error().name();
        // Set last, so a framebuffer that is present implies that the color and depth images are
        // too.
        framebuffer.emplace(std::move(made->front()));
    }

    // Members are destroyed in reverse order, so keep the framebuffer below the images it refers
    // to.
    std::optional<Texture> color;
    std::vector<Texture> depth;
    std::optional<Framebuffer> framebuffer;
};

// Fills in nearly every optional part of a description to see that each reaches the stored object.
// The shadow flag together with a uniform block gives two sets, one from the last layout of the
// object's pipeline and one from the first layout of the shadow pipeline. Six 32-bit indices
// account for the 24 bytes.
TEST_F(RenderObjectsTest, CreatedObjectHoldsItsBuffersAndSetsAndDraws) {
    RenderObjectDesc desc = object_desc(7, kObject, 64, true);
    desc.indices = std::make_shared<const std::vector<std::uint32_t>>(
        std::vector<std::uint32_t>{0, 1, 2, 2, 1, 0});
    desc.instances = shared(std::vector<std::uint8_t>(48, 1));
    desc.instance_count = 2;
    desc.shadow_instance_count = 1;
    desc.visible = false;
    create(desc);

    const RenderObject* o = object(7);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->pipeline_name, kObject);
    EXPECT_EQ(o->vertex_buffer->size(), triangle().size());
    ASSERT_NE(o->index_buffer, nullptr);
    EXPECT_EQ(o->index_buffer->size(), 24u);
    EXPECT_EQ(o->index_count, 6u);
    ASSERT_NE(o->instance_buffer, nullptr);
    EXPECT_EQ(o->instance_buffer->size(), 48u);
    ASSERT_NE(o->uniform_buffer, nullptr);
    EXPECT_EQ(o->uniform_buffer->size(), 64u);
    EXPECT_EQ(o->vertex_count, 3u);
    EXPECT_EQ(o->instance_count, 2u);
    EXPECT_EQ(o->shadow_instance_count, 1u);
    EXPECT_FALSE(o->visible);
    EXPECT_TRUE(o->casts_shadow);
    // The default texture went into binding 1 but is the context's, not the object's.
    EXPECT_EQ(o->texture, nullptr);
    ASSERT_TRUE(o->object_set.has_value());
    EXPECT_EQ(o->object_set->layout(), ctx().pipelines().at(kObject).set_layouts().back());
    ASSERT_TRUE(o->shadow_set.has_value());
    EXPECT_EQ(o->shadow_set->layout(), ctx().shadow_pipeline()->set_layouts().front());
    EXPECT_EQ(live_sets(), 2u);
    auto read = o->index_buffer->read_back(6);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 0}));

    draw(7);
}

// Which sets an object gets: both creations, by pipeline layout, uniform block and shadow flag.
TEST_F(RenderObjectsTest, DescriptorSetsFollowPipelineUniformsAndShadowFlag) {
    // One row per combination. The gpu flag picks the creation call that takes finished buffers
    // instead of a description.
    struct Case {
        const char* name;
        bool gpu;
        const char* pipeline;
        std::optional<std::size_t> uniforms;
        bool casts_shadow;
        bool object_set;
        bool shadow_set;
    };
    // The two creation calls differ in one rule. From a description, a shadow set appears only
    // along with an object set, so kFrameOnly gets neither. With finished buffers, a uniform block
    // and the shadow flag are enough, so kFrameOnly still gets its shadow set. Without a uniform
    // block neither call makes a set.
    const Case cases[] = {
        {"frame layout only: no sets at all", false, kFrameOnly, 64, true, false, false},
        {"no uniform block: no sets", false, kObject, std::nullopt, true, false, false},
        {"not casting: object set only", false, kUboOnly, 64, false, true, false},
        {"three layouts: object set from the last", false, kThreeSets, 64, true, true, true},
        {"gpu, frame layout only: shadow set still", true, kFrameOnly, 64, true, false, true},
        {"gpu, no uniform block: no shadow set", true, kUboOnly, std::nullopt, true, false, false},
        {"gpu, not casting", true, kUboOnly, 64, false, true, false},
    };
    std::uint64_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh id per row, 101 to 107, keeps a row from replacing the object of the row before.
        ++id;
        if (c.gpu) {
            std::optional<std::vector<std::uint8_t>> uniforms;
            if (c.uniforms) {
                uniforms = uniform_bytes(*c.uniforms);
            }
            // The 60 bytes hold the triangle's size and the 12 bytes three 32-bit indices, which
            // fits the index count of 3.
            auto created = render_objects().create_gpu_render_object(
                id, c.pipeline, buffer(60, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT),
                buffer(12, VK_BUFFER_USAGE_INDEX_BUFFER_BIT), 3, uniforms, true, c.casts_shadow);
            ASSERT_TRUE(created.ok()) << created.error().name();
        } else {
            create(object_desc(id, c.pipeline, c.uniforms, c.casts_shadow));
        }
        const RenderObject* o = object(id);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->object_set.has_value(), c.object_set);
        EXPECT_EQ(o->shadow_set.has_value(), c.shadow_set);
        // The uniform buffer follows the uniforms alone: a kFrameOnly object has one even though
        // no object set refers to it.
        EXPECT_EQ(o->uniform_buffer != nullptr, c.uniforms.has_value());
        if (o->object_set) {
            EXPECT_EQ(o->object_set->layout(),
                      ctx().pipelines().at(c.pipeline).set_layouts().back());
        }
        // This call takes no vertex or instance count, so fixed values are expected: 0 vertices, 1
        // instance and the largest 32-bit number of shadow instances. The stored casts_shadow is
        // true even in the row that passed false; there the flag shows only in the missing shadow
        // set.
        if (c.gpu) {
            EXPECT_EQ(o->vertex_count, 0u);
            EXPECT_EQ(o->index_count, 3u);
            EXPECT_EQ(o->instance_count, 1u);
            EXPECT_EQ(o->shadow_instance_count, 4294967295u);
            EXPECT_TRUE(o->casts_shadow);
            EXPECT_EQ(o->instance_buffer, nullptr);
        }
    }
}

// Creation fails as a whole: nothing is inserted and no descriptor set stays allocated.
TEST_F(RenderObjectsTest, FailedCreationLeavesNothingBehind) {
    struct Case {
        const char* name;
        std::function<Result<void>()> run;
        std::string error;
    };
    // The order of rows matters. Rows that replace the shadow pipeline change the fixture for the
    // rows after them, so those that need the installed one come first.
    const Case cases[] = {
        {"unknown pipeline",
         [&] { return render_objects().create_render_object(object_desc(1, "nope")); },
         "Pipeline not found"},
        {"unknown pipeline, gpu",
         [&] {
             return render_objects().create_gpu_render_object(
                 1, "nope", buffer(60, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT), nullptr, 0,
                 uniform_bytes(64), true, true);
         },
         "Pipeline not found"},
        {"gpu without a vertex buffer",
         [&] {
             return render_objects().create_gpu_render_object(1, kObject, nullptr, nullptr, 0,
                                                              uniform_bytes(64), true, true);
         },
         "Vertex buffer missing"},
        {"shadow pipeline without set layouts",
         [&] {
             // A default Pipeline is present but has no layouts. As kObject also needs an object
             // set, a count of zero live sets afterwards shows that this set is not kept either.
             ctx().replace_shadow_pipeline(Pipeline{});
             return render_objects().create_render_object(object_desc(1, kObject, 64, true));
         },
         "Shadow pipeline has no set layout"},
        {"shadow pipeline without set layouts, gpu",
         [&] {
             ctx().replace_shadow_pipeline(Pipeline{});
             return render_objects().create_gpu_render_object(
                 1, kObject, buffer(60, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT), nullptr, 0,
                 uniform_bytes(64), true, true);
         },
         "Failed to allocate shadow descriptor set: Shadow pipeline has no set layout"},
        {"no shadow pipeline at all, gpu",
         [&] {
             // Here there is no shadow pipeline at all, and the message is the same as for one
             // without layouts. kFrameOnly needs no object set, so the shadow set is the only one
             // asked for.
             ctx().replace_shadow_pipeline(std::nullopt);
             return render_objects().create_gpu_render_object(
                 1, kFrameOnly, buffer(60, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT), nullptr, 0,
                 uniform_bytes(64), true, true);
         },
         "Failed to allocate shadow descriptor set: Shadow pipeline has no set layout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<void> result = c.run();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message(), c.error);
        EXPECT_EQ(object_count(), 0u);
        EXPECT_EQ(live_sets(), 0u);
    }
}

TEST_F(RenderObjectsTest, DescriptionWaitsForItsPipelineBuild) {
    // Has to come before create_pipeline, so that "late" is still listed as building when the
    // descriptions arrive.
    ctx().set_async_pipeline_builds(true);
    ASSERT_TRUE(ctx().create_pipeline(pipeline_desc("late", {{kBlock, kSampler}})).ok());
    ASSERT_TRUE(ctx().pipelines().building("late"));

    RenderObjectDesc first = object_desc(5, "late", 64);
    // A mark to tell the two descriptions of id 5 apart. The list goes from 5 to 5, 6 and then to
    // 6, 5, and the entry at the end has 3 vertices, not 111.
    first.vertex_count = 111;
    create(first);
    create(object_desc(6, "late", 64));
    // A second description with the same id replaces the first, keeping arrival order.
    create(object_desc(5, "late", 64));
    ASSERT_EQ(render_objects().pending_objects().at("late").size(), 2u);
    EXPECT_EQ(render_objects().pending_objects().at("late")[0].id, 6u);
    EXPECT_EQ(render_objects().pending_objects().at("late")[1].id, 5u);
    EXPECT_EQ(render_objects().pending_objects().at("late")[1].vertex_count, 3u);

    // Uniforms and visibility reach the waiting description; a vertex update is lost.
    ASSERT_TRUE(render_objects().update_object_uniforms(5, uniform_bytes(96, 7)).ok());
    ASSERT_TRUE(render_objects().set_object_visibility(5, false).ok());
    // Returns ok although nothing is stored: the waiting description keeps its 3 vertices instead
    // of 9.
    ASSERT_TRUE(
        render_objects().update_object_vertices(5, 9, shared(std::vector<std::uint8_t>(600))).ok());
    const RenderObjectDesc& waiting = render_objects().pending_objects().at("late")[1];
    EXPECT_EQ(waiting.uniforms, uniform_bytes(96, 7));
    EXPECT_FALSE(waiting.visible);
    EXPECT_EQ(waiting.vertex_count, 3u);
    EXPECT_EQ(object_count(), 0u);

    // The build ends: the waiting descriptions are created with what they carry by now.
    for (int i = 0; i < 2000 && !ctx().pipelines().builds().front().thread.finished(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ctx().finish_pipeline_builds();
    ASSERT_TRUE(ctx().has_pipeline("late"));
    EXPECT_FALSE(render_objects().pending_objects().contains("late"));
    EXPECT_EQ(object_count(), 2u);
    ASSERT_NE(object(5), nullptr);
    EXPECT_EQ(object(5)->uniform_buffer->size(), 96u);
    EXPECT_FALSE(object(5)->visible);
    EXPECT_EQ(object(5)->vertex_count, 3u);
    // Creating the waiting objects replaced no live object, so nothing was retired.
    EXPECT_TRUE(ctx().gpu().releases.empty());
}

// An object destroyed at frame 10 leaves the store at once, but its buffers and both sets stay
// through frame 13 and go at 14. Frames still in flight may be using them until then.
TEST_F(RenderObjectsTest, DestroyedObjectIsReleasedFourFramesLaterWithItsSets) {
    create(object_desc(1, kObject, 64, true));
    // A weak pointer watches the buffer without keeping it alive, so it expires when the release
    // queue lets go of the last reference.
    std::weak_ptr<Buffer> vertices = object(1)->vertex_buffer;
    EXPECT_EQ(live_sets(), 2u);

    ctx().skip_to_frame(10);
    render_objects().destroy_render_object(1);
    EXPECT_EQ(object(1), nullptr);
    ASSERT_EQ(ctx().gpu().releases.size(), 1u);
    EXPECT_EQ(ctx().gpu().releases.oldest_frame(), 10u);
    for (std::uint64_t frame : {11u, 12u, 13u}) {
        advance_to(frame);
        EXPECT_EQ(ctx().gpu().releases.size(), 1u) << "frame " << frame;
        EXPECT_FALSE(vertices.expired());
        EXPECT_EQ(live_sets(), 2u);
    }
    advance_to(14);
    EXPECT_TRUE(ctx().gpu().releases.empty());
    EXPECT_TRUE(vertices.expired());
    EXPECT_EQ(live_sets(), 0u);
}

// Object 1 is retired at frame 2 and due at 6; objects 2 and 3 are retired at 3 and due at 7. At
// frame 6 two entries with one set each must therefore remain.
TEST_F(RenderObjectsTest, ReleaseQueueStopsAtTheFirstYoungerEntry) {
    for (std::uint64_t id : {1u, 2u, 3u}) {
        create(object_desc(id, kUboOnly));
    }
    ctx().skip_to_frame(2);
    render_objects().destroy_render_object(1);
    ctx().skip_to_frame(3);
    render_objects().destroy_render_object(2);
    render_objects().destroy_render_object(3);
    advance_to(6);
    EXPECT_EQ(ctx().gpu().releases.size(), 2u);
    EXPECT_EQ(live_sets(), 2u);
    advance_to(7);
    EXPECT_TRUE(ctx().gpu().releases.empty());
    EXPECT_EQ(live_sets(), 0u);
}

// Creating under a used id counts as destroying the old object. Neither object casts a shadow, so
// two live sets mean one old and one new; the old one goes at 20 + 4 = 24. The block sizes 64 and
// 128 tell the objects apart.
TEST_F(RenderObjectsTest, ObjectReplacedUnderItsIdIsRetired) {
    create(object_desc(3, kObject, 64));
    std::weak_ptr<Buffer> old_vertices = object(3)->vertex_buffer;
    ctx().skip_to_frame(20);
    create(object_desc(3, kObject, 128));

    EXPECT_EQ(object_count(), 1u);
    EXPECT_EQ(object(3)->uniform_buffer->size(), 128u);
    ASSERT_EQ(ctx().gpu().releases.size(), 1u);
    EXPECT_EQ(ctx().gpu().releases.oldest_frame(), 20u);
    EXPECT_EQ(live_sets(), 2u);
    advance_to(24);
    EXPECT_TRUE(old_vertices.expired());
    EXPECT_EQ(live_sets(), 1u);
    draw(3);
}

// A background that runs for days makes and drops objects without end; the sets go back.
TEST_F(RenderObjectsTest, CreateAndDestroyForeverKeepsOnePool) {
    // 300 objects with two sets each take 600 sets in total, but once the loop is running only the
    // newest object and the few retired in the last frames hold any, so one pool is enough if sets
    // are reused.
    for (std::uint64_t frame = 1; frame <= 300; ++frame) {
        create(object_desc(frame, kObject, 64, true));
        render_objects().destroy_render_object(frame);
        advance_to(frame);
    }
    // Far enough past the last destruction for the remaining entries to fall due.
    advance_to(400);
    EXPECT_EQ(ctx().object_set_allocator()->pool_count(), 1u);
    EXPECT_EQ(live_sets(), 0u);
}

TEST_F(RenderObjectsTest, DestroyingAnUnknownIdWarnsAndChangesNothing) {
    create(object_desc(1, kUboOnly));
    TargetLogCapture log(kTarget);
    core::util::log_target(kTarget).set_level(spdlog::level::warn);
    // The id is 2^32 + 5, so the logged number also shows that ids are not cut to 32 bits.
    render_objects().destroy_render_object(4294967301u);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{
                  "VulkanContext: Attempted to destroy non-existent object 4294967301"});
    EXPECT_EQ(object_count(), 1u);
    EXPECT_TRUE(ctx().gpu().releases.empty());
}

TEST_F(RenderObjectsTest, DestroyDropsWaitingDescriptionsAndPendingTexture) {
    ctx().set_async_pipeline_builds(true);
    ASSERT_TRUE(ctx().create_pipeline(pipeline_desc("late", {})).ok());
    // The pipeline is still being built, so object 8 exists only as a waiting description and its
    // texture goes to the pending textures.
    create(object_desc(8, "late"));
    std::shared_ptr<Texture> tex = texture();
    ASSERT_TRUE(render_objects().set_object_texture(8, tex).ok());
    EXPECT_EQ(render_objects().pending_textures().at(8), tex);

    render_objects().destroy_render_object(8);
    // The entry for the pipeline itself stays, with an empty list; at() would throw if it were
    // gone.
    EXPECT_TRUE(render_objects().pending_objects().at("late").empty());
    EXPECT_FALSE(render_objects().pending_textures().contains(8));
}

// A texture set for an unknown id is kept until an object with that id is created with a texture
// binding. Creating object 2 uses up its entry, while object 3 has no such binding and leaves its
// own in place.
TEST_F(RenderObjectsTest, TextureSetBeforeCreationIsBoundAndHeld) {
    std::shared_ptr<Texture> early = texture();
    ASSERT_TRUE(render_objects().set_object_texture(2, early).ok());
    ASSERT_TRUE(render_objects().set_object_texture(3, texture()).ok());

    // It wins over the description's own texture.
    RenderObjectDesc desc = object_desc(2, kObject, 64);
    desc.texture = texture();
    create(desc);
    EXPECT_EQ(object(2)->texture, early);
    EXPECT_FALSE(render_objects().pending_textures().contains(2));
    draw(2);

    // A pipeline without a texture binding leaves the entry waiting.
    create(object_desc(3, kUboOnly, 64));
    EXPECT_TRUE(render_objects().pending_textures().contains(3));
    EXPECT_EQ(object(3)->texture, nullptr);
}

TEST_F(RenderObjectsTest, DescriptionTextureIsBoundAndHeld) {
    RenderObjectDesc desc = object_desc(2, kObject, 64);
    desc.texture = texture();
    // The description is passed by value, so desc still holds its texture for the comparison
    // below.
    create(desc);
    EXPECT_EQ(object(2)->texture, desc.texture);
    draw(2);
}

TEST_F(RenderObjectsTest, ReplacedTextureWaitsOutFramesInFlight) {
    create(object_desc(4, kObject, 64));
    std::shared_ptr<Texture> first = texture();
    ASSERT_TRUE(render_objects().set_object_texture(4, first).ok());
    EXPECT_EQ(object(4)->texture, first);
    draw(4);

    // The first texture change also retired a set, the one made at creation. Moving on to frame 30
    // lets that one go, so the two sets counted at frame 33 are the current one and the one
    // replaced at 30.
    ctx().skip_to_frame(30);
    std::weak_ptr<Texture> first_alive = first;
    // Drops the test's own reference. From here the texture lives only as long as the object or
    // the release queue holds it.
    first.reset();
    std::shared_ptr<Texture> second = texture();
    ASSERT_TRUE(render_objects().set_object_texture(4, second).ok());
    EXPECT_EQ(object(4)->texture, second);
    // The object draws with its new set at once; the old set and texture wait.
    draw(4);
    advance_to(33);
    EXPECT_FALSE(first_alive.expired());
    EXPECT_EQ(live_sets(), 2u);
    advance_to(34);
    EXPECT_TRUE(first_alive.expired());
    EXPECT_EQ(live_sets(), 1u);
    draw(4);
}

// Three ways to have nowhere to put a texture: no object set, a set without binding 1, and a
// pipeline with the binding but no set because the object has no uniform block. Each succeeds,
// queues no release and drops the texture.
TEST_F(RenderObjectsTest, TextureOnAnObjectWithoutTextureBindingChangesNothing) {
    create(object_desc(1, kFrameOnly, 64, true));
    create(object_desc(2, kUboOnly, 64));
    create(object_desc(3, kObject, std::nullopt));
    for (std::uint64_t id : {1u, 2u, 3u}) {
        SCOPED_TRACE(id);
        std::shared_ptr<Texture> tex = texture();
        std::weak_ptr<Texture> alive = tex;
        // Moving the pointer in gives up the test's reference, so its expiry shows that the store
        // did not keep the texture.
        ASSERT_TRUE(render_objects().set_object_texture(id, std::move(tex)).ok());
        EXPECT_TRUE(alive.expired());
        EXPECT_EQ(object(id)->texture, nullptr);
    }
    EXPECT_TRUE(ctx().gpu().releases.empty());
    EXPECT_TRUE(render_objects().pending_textures().empty());
}

TEST_F(RenderObjectsTest, TextureForAnObjectWhosePipelineIsGoneFails) {
    create(object_desc(1, kUboOnly, 64));
    // The object outlives its pipeline. Setting a texture needs the pipeline's layouts, so the
    // lookup by name fails from here on.
    ctx().destroy_pipeline(kUboOnly);
    auto result = render_objects().set_object_texture(1, texture());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "Pipeline not found");
}

TEST_F(RenderObjectsTest, UniformBlockGrowsOnceAndRebinds) {
    create(object_desc(9, kObject, 64, true));
    // This pipeline has no uniform block, yet the object's buffer still grows like the other one,
    // as the second log line shows.
    create(object_desc(10, kTextureOnly, 64));
    {
        TargetLogCapture log(kTarget);
        ASSERT_TRUE(render_objects().update_object_uniforms(9, uniform_bytes(200, 2)).ok());
        ASSERT_TRUE(render_objects().update_object_uniforms(10, uniform_bytes(200, 2)).ok());
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"Resizing UBO buffer for object 9",
                                                         "Resizing UBO buffer for object 10"}));
    }
    EXPECT_EQ(object(9)->uniform_buffer->size(), 200u);
    // Binding 0 names the new buffer (a draw through the old, released one would fail).
    draw(9);

    TargetLogCapture log(kTarget);
    const std::vector<std::uint8_t> shorter = uniform_bytes(100, 3);
    // 100 bytes fit into the 200 already there, so they are written in place and nothing is
    // logged. Afterwards bytes 0 to 99 are new and bytes 100 to 199 still hold the value 2 of the
    // longer block.
    ASSERT_TRUE(render_objects().update_object_uniforms(9, shorter).ok());
    EXPECT_TRUE(log.lines().empty());
    const std::shared_ptr<Buffer>& ubo = object(9)->uniform_buffer;
    EXPECT_EQ(ubo->size(), 200u);
    std::vector<std::uint8_t> front(200);
    ASSERT_TRUE(ubo->read(0, front.data(), front.size()).ok());
    EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), front.begin()));
    EXPECT_EQ(front[150], 2u);  // the tail of the longer block stays
    draw(9);
}

// Vertex, index and instance updates: grow to the exact new size, never shrink, set counts.
TEST_F(RenderObjectsTest, GeometryUpdatesGrowAndSetTheirCounts) {
    struct Case {
        const char* what;
        std::function<Result<void>(std::uint32_t, SharedBytes)> update;
        // The lambdas spell out this reference as their return type. Without it they would return
        // a copy, and the reference handed on would point to a temporary.
        std::function<const std::shared_ptr<Buffer>&(const RenderObject&)> buffer;
        std::function<std::uint32_t(const RenderObject&)> count;
    };
    const std::uint64_t id = 12;
    const Case cases[] = {
        {"vertex",
         [&](std::uint32_t n, SharedBytes b) {
             return render_objects().update_object_vertices(id, n, b);
         },
         [](const RenderObject& o) -> const std::shared_ptr<Buffer>& { return o.vertex_buffer; },
         [](const RenderObject& o) { return o.vertex_count; }},
        {"index",
         [&](std::uint32_t n, SharedBytes b) {
             return render_objects().update_object_indices(id, n, b);
         },
         [](const RenderObject& o) -> const std::shared_ptr<Buffer>& { return o.index_buffer; },
         [](const RenderObject& o) { return o.index_count; }},
        {"instance",
         [&](std::uint32_t n, SharedBytes b) {
             // The shadow count is passed as n + 1 to tell it from the instance count. The last
             // update uses n = 2, hence the 3 checked at the end.
             return render_objects().update_object_instances(id, n, n + 1, b);
         },
         [](const RenderObject& o) -> const std::shared_ptr<Buffer>& { return o.instance_buffer; },
         [](const RenderObject& o) { return o.instance_count; }},
    };
    // The vertex, index and instance buffers all start at 60 bytes, so the same 300-byte update
    // makes each of them grow and the 8-byte one does not.
    RenderObjectDesc desc = object_desc(id, kObject, 64);
    desc.indices = std::make_shared<const std::vector<std::uint32_t>>(
        std::vector<std::uint32_t>(15, 0));  // 60 bytes, like the vertices
    desc.instances = shared(std::vector<std::uint8_t>(60));
    create(desc);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TargetLogCapture log(kTarget);
        // The count is stored as given and not worked out from the bytes: 300 bytes would hold 75
        // indices, but 40 is expected. Nothing is drawn here, so the two need not agree.
        ASSERT_TRUE(c.update(40, shared(std::vector<std::uint8_t>(300, 5))).ok());
        EXPECT_EQ(log.lines(), std::vector<std::string>{
                                   fmt::format("Resizing {} buffer for object 12", c.what)});
        const RenderObject& o = *object(id);
        EXPECT_EQ(c.buffer(o)->size(), 300u);
        EXPECT_EQ(c.count(o), 40u);

        ASSERT_TRUE(c.update(2, shared(std::vector<std::uint8_t>(8, 6))).ok());
        // The log still holds just the line from the first update, so the shorter one made no new
        // buffer.
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(c.buffer(*object(id))->size(), 300u);
        EXPECT_EQ(c.count(*object(id)), 2u);
        std::uint8_t head[12];
        ASSERT_TRUE(c.buffer(*object(id))->read(0, head, sizeof head).ok());
        // Bytes 0 to 7 come from the short update and byte 8 is left from the long one, so the
        // write stops exactly at the new length.
        EXPECT_EQ(head[7], 6u);
        EXPECT_EQ(head[8], 5u);
    }
    EXPECT_EQ(object(id)->shadow_instance_count, 3u);
}

TEST_F(RenderObjectsTest, UpdatesOfMissingTargetsSucceedAndChangeNothing) {
    create(object_desc(1, kUboOnly, std::nullopt));  // no uniforms, indices or instances
    const SharedBytes bytes = shared(std::vector<std::uint8_t>(400));
    {
        TargetLogCapture log(kTarget);
        // Leaves out messages below error level, so the comparison sees just the one about the
        // index buffer.
        core::util::log_target(kTarget).set_level(spdlog::level::err);
        EXPECT_TRUE(render_objects().update_object_indices(1, 100, bytes).ok());
        EXPECT_EQ(log.lines(),
                  std::vector<std::string>{
                      "Attempted to update indices on an object without an index buffer"});
    }
    EXPECT_TRUE(render_objects().update_object_uniforms(1, std::vector<std::uint8_t>(400)).ok());
    // The counts are left alone along with the missing buffers: instance_count stays 1 although 5
    // was passed.
    EXPECT_TRUE(render_objects().update_object_instances(1, 5, 5, bytes).ok());
    const RenderObject& o = *object(1);
    EXPECT_EQ(o.index_buffer, nullptr);
    EXPECT_EQ(o.index_count, 0u);
    EXPECT_EQ(o.uniform_buffer, nullptr);
    EXPECT_EQ(o.instance_buffer, nullptr);
    EXPECT_EQ(o.instance_count, 1u);

    // An id without an object: updates succeed, visibility does not.
    EXPECT_TRUE(render_objects().update_object_uniforms(77, std::vector<std::uint8_t>(4)).ok());
    EXPECT_TRUE(render_objects().update_object_vertices(77, 1, bytes).ok());
    EXPECT_TRUE(render_objects().update_object_indices(77, 1, bytes).ok());
    EXPECT_TRUE(render_objects().update_object_instances(77, 1, 1, bytes).ok());
    auto visibility = render_objects().set_object_visibility(77, false);
    ASSERT_FALSE(visibility.ok());
    EXPECT_EQ(visibility.error().message(), "Render object not found");
    EXPECT_EQ(object_count(), 1u);

    ASSERT_TRUE(render_objects().set_object_visibility(1, false).ok());
    EXPECT_FALSE(object(1)->visible);
}

TEST_F(RenderObjectsTest, PoisonedLockGivesEachOperationsText) {
    create(object_desc(1, kObject, 64, true));
    // Done after object 1 exists, as creation is refused from here on. The checks that follow look
    // at returned errors and the set allocator, not at stored objects.
    korvel_test::poison(render_objects().objects_lock());
    const SharedBytes bytes = shared(std::vector<std::uint8_t>(8));
    struct Case {
        const char* name;
        std::function<Result<void>()> run;
        const char* error;
    };
    const Case cases[] = {
        {"create",
         [&] { return render_objects().create_render_object(object_desc(2, kObject, 64, true)); },
         "Lock failed"},
        {"create gpu",
         [&] {
             return render_objects().create_gpu_render_object(
                 2, kObject, buffer(60, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT), nullptr, 0,
                 uniform_bytes(64), true, true);
         },
         "Lock failed"},
        {"uniforms", [&] { return render_objects().update_object_uniforms(1, uniform_bytes(64)); },
         "Lock failed"},
        {"vertices", [&] { return render_objects().update_object_vertices(1, 1, bytes); },
         "Lock failed"},
        {"indices", [&] { return render_objects().update_object_indices(1, 1, bytes); },
         "Lock failed"},
        {"instances", [&] { return render_objects().update_object_instances(1, 1, 1, bytes); },
         "Lock failed"},
        {"visibility", [&] { return render_objects().set_object_visibility(1, false); },
         "Failed to lock render_objects for writing"},
        {"texture", [&] { return render_objects().set_object_texture(1, texture()); },
         "Lock failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<void> result = c.run();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message(), c.error);
    }
    // The failed creations gave their sets back; only object 1's two remain.
    EXPECT_EQ(live_sets(), 2u);

    // destroy_render_object() has no result to report through, so it stops with a Panic that
    // carries the text. The line after the call is reached only if it did not.
    try {
        render_objects().destroy_render_object(1);
        ADD_FAILURE() << "destroy went on with a poisoned lock";
    } catch (const core::util::Panic& stop) {
        EXPECT_STREQ(stop.what(), "Failed to lock render_objects for writing");
    }
}

}  // namespace
