/*
 * Builds pipelines against a fake Vulkan and checks three things: what reached the driver calls,
 * what the finished pipeline reports, and what is still alive afterwards. The fake is one shared
 * object. A test scripts its next result codes, runs build_pipeline or a PipelineBuildThread, then
 * reads back the recorded calls, the order of destruction and the live counts. The fixture resets
 * the fake before a test and expects an empty one after it, so a leak on a success or failure path
 * fails the test. Vulkan errors come back as results, while an incomplete description throws
 * Panic; the build thread carries both over to join().
 */
#include "vulkan/pipeline_builder.h"

#include "support/fake_pipeline_device.h"
#include "support/log_capture.h"
#include "util/panic.h"
#include "vulkan/compute_pipeline.h"
#include "vulkan/graphics_pipeline_builder.h"
#include "vulkan/pipeline_build_thread.h"
#include "vulkan/records/vertex_layouts.h"
#include "vulkan/shader_module.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using core::util::Panic;
using core::vulkan::build_pipeline;
using core::vulkan::DescriptorSetLayout;
using core::vulkan::Pipeline;
using core::vulkan::PipelineBuildContext;
using core::vulkan::PipelineBuildThread;
using core::vulkan::PipelineDesc;
using core::vulkan::VertexPosTex;
using FakeVulkan = korvel_test::FakePipelineVulkan;
using testing::ElementsAre;
using testing::HasSubstr;

// Sixteen bytes are four 32-bit words, so this passes the check that a SPIR-V size is a multiple
// of 4. The builds here succeed with zeros for content.
const std::vector<std::uint8_t> kFourWords(16, 0);

// The tests tell sets apart by binding number alone, so the type, the count of one and the stages
// are the same for all of them.
VkDescriptorSetLayoutBinding ubo(std::uint32_t binding) {
    return {binding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_ALL_GRAPHICS, nullptr};
}

// The smallest description that builds as a graphics pipeline: both shaders and a vertex input.
// Take away the fragment shader or the attributes and the build panics, which the test of
// incomplete descriptions relies on.
PipelineDesc graphics_desc() {
    return PipelineDesc::create("quad")
        .with_shaders(kFourWords, kFourWords)
        .with_vertex_input(VertexPosTex::binding_description(0),
                           VertexPosTex::attribute_descriptions(0, 0, 1));
}

// Giving a compute shader does not turn a description into a compute one, so is_compute has to be
// set by hand. Without it the build takes the graphics path and panics.
PipelineDesc compute_desc() {
    PipelineDesc desc = PipelineDesc::create("fill").with_compute_shader(kFourWords);
    desc.is_compute = true;
    return desc;
}

// Gives each test a freshly reset fake and a context with one frame layout, and checks after the
// test that everything was released.
class PipelineBuilderTest : public testing::Test {
  protected:
    // The reset has to come before the device and the frame layout are made, or the fake would
    // forget objects that are still alive. The render pass and cache are made-up handles that only
    // need to be recognisable when a recorded call is compared with the context. The frame
    // layout's bindings 0 and 1 are the {0, 1} that later tests expect for set 0.
    void SetUp() override {
        fake().reset();
        context_.device = fake().make_device();
        auto frame = DescriptorSetLayout::create(context_.device, std::vector{ubo(0), ubo(1)});
        ASSERT_TRUE(frame.ok());
        context_.frame_set_layout = std::make_shared<DescriptorSetLayout>(std::move(frame).value());
        context_.render_pass = reinterpret_cast<VkRenderPass>(std::uintptr_t{0x77});
        context_.pipeline_cache = reinterpret_cast<VkPipelineCache>(std::uintptr_t{0x88});
        context_.samples = VK_SAMPLE_COUNT_4_BIT;
    }
    // The context holds the device and the frame layout, so it must be emptied before the live
    // objects are counted.
    void TearDown() override {
        context_ = {};
        // Whatever a test built is gone with it: nothing may stay alive.
        EXPECT_EQ(fake().live_total(), 0);
    }

    // The fake is shared by the whole process, so scripted codes and recorded calls carry over
    // from one build to the next within a test.
    static FakeVulkan& fake() { return FakeVulkan::get(); }

    // Only the frame layout of the fixture is alive.
    static void expect_only_frame_layout_alive() {
        EXPECT_EQ(fake().live("set_layout"), 1);
        EXPECT_EQ(fake().live("shader_module"), 0);
        EXPECT_EQ(fake().live("pipeline_layout"), 0);
        EXPECT_EQ(fake().live("pipeline"), 0);
    }

    // Keeps the device and the frame layout alive for the length of a test, and is handed
    // unchanged to direct and threaded builds alike.
    PipelineBuildContext context_;
};

// Covers three shapes of set declaration: none, set 0 alone, and sets 1 and 2 beside an undeclared
// set 0. Each block ends the life of its pipeline, so the live counts of one do not disturb the
// next.
TEST_F(PipelineBuilderTest, SetZeroIsAlwaysTheFrameLayoutAndFurtherSetsKeepDeclarationOrder) {
    {
        // With no set declared the pipeline layout has no sets at all; the frame layout is not
        // added on its own.
        auto none = build_pipeline(context_, graphics_desc());
        ASSERT_TRUE(none.ok());
        EXPECT_TRUE(none->set_layouts().empty());
        EXPECT_TRUE(none->set_bindings().empty());
    }
    {
        // Set 0's own bindings are ignored.
        auto only_frame =
            build_pipeline(context_, graphics_desc().with_set_layout(0, {ubo(5), ubo(6), ubo(7)}));
        ASSERT_TRUE(only_frame.ok());
        ASSERT_EQ(only_frame->set_layouts().size(), 1u);
        // The same shared layout object is expected, not an equal copy, so bindings 5, 6 and 7
        // must not have produced a layout of their own.
        EXPECT_EQ(only_frame->set_layouts()[0], context_.frame_set_layout);
        EXPECT_THAT(only_frame->set_bindings(), ElementsAre(ElementsAre(0u, 1u)));
    }
    {
        // Set 2 is declared before set 1, yet the layouts come out by set number: the frame's {0,
        // 1}, then the empty set 1, then set 2. Inside a set the bindings keep the order they were
        // given in, here 4 before 2.
        auto three = build_pipeline(
            context_, graphics_desc().with_set_layout(2, {ubo(4), ubo(2)}).with_set_layout(1, {}));
        ASSERT_TRUE(three.ok());
        ASSERT_EQ(three->set_layouts().size(), 3u);
        EXPECT_NE(three->set_layouts()[1], three->set_layouts()[2]);
        EXPECT_THAT(three->set_bindings(),
                    ElementsAre(ElementsAre(0u, 1u), ElementsAre(), ElementsAre(4u, 2u)));
        // The frame layout plus one for each further set; the empty set 1 gets a layout of its own
        // too.
        EXPECT_EQ(fake().live("set_layout"), 3);
    }
    // The fake was not reset between the blocks, so the counts of all three builds are listed in
    // order.
    EXPECT_THAT(fake().layout_set_counts(), ElementsAre(0u, 1u, 3u));
    expect_only_frame_layout_alive();
}

// Sets the fixed-function fields one by one and follows each into the recorded create call, where
// a swapped or dropped field would show.
TEST_F(PipelineBuilderTest, GraphicsBuildPassesTheDescriptionsFixedFunctionState) {
    PipelineDesc desc = graphics_desc();
    desc.depth_test = false;
    desc.depth_write = true;
    desc.depth_compare_op = VK_COMPARE_OP_LESS_OR_EQUAL;
    desc.cull_mode = VK_CULL_MODE_NONE;
    desc.front_face = VK_FRONT_FACE_CLOCKWISE;
    desc.polygon_mode = VK_POLYGON_MODE_LINE;
    desc.alpha_blend = true;
    auto built = build_pipeline(context_, desc);
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(built->bind_point(), Pipeline::kGraphicsBindPoint);
    EXPECT_TRUE(built->alpha_blend());
    EXPECT_EQ(built->vertex_binding(), 0u);
    // The description has no per-instance binding, so this is the fallback value 1 and not a
    // binding that exists.
    EXPECT_EQ(built->instance_binding(), 1u);

    const auto calls = fake().graphics_calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto& call = calls[0];
    EXPECT_EQ(call.cache, context_.pipeline_cache);
    EXPECT_EQ(call.render_pass, context_.render_pass);
    EXPECT_EQ(call.subpass, 0u);
    EXPECT_EQ(call.samples, VK_SAMPLE_COUNT_4_BIT);
    EXPECT_THAT(call.stages, ElementsAre(VK_SHADER_STAGE_VERTEX_BIT, VK_SHADER_STAGE_FRAGMENT_BIT));
    EXPECT_THAT(call.entry_points, ElementsAre("main", "main"));
    EXPECT_EQ(call.vertex_binding_count, 1u);
    EXPECT_EQ(call.vertex_attribute_count, 2u);
    // The compare op goes through even with the depth test off.
    EXPECT_EQ(call.depth_stencil.depthTestEnable, VK_FALSE);
    EXPECT_EQ(call.depth_stencil.depthWriteEnable, VK_TRUE);
    EXPECT_EQ(call.depth_stencil.depthCompareOp, VK_COMPARE_OP_LESS_OR_EQUAL);
    EXPECT_EQ(call.rasterization.cullMode, VkCullModeFlags{VK_CULL_MODE_NONE});
    EXPECT_EQ(call.rasterization.frontFace, VK_FRONT_FACE_CLOCKWISE);
    EXPECT_EQ(call.rasterization.polygonMode, VK_POLYGON_MODE_LINE);
    EXPECT_EQ(call.rasterization.lineWidth, 1.0f);
    ASSERT_EQ(call.blend.size(), 1u);
    const auto& blend = call.blend[0];
    EXPECT_EQ(blend.blendEnable, VK_TRUE);
    // Colour is mixed by source alpha, but alpha itself is added with factor one. Source alpha
    // 0.25 over 0.5 gives 0.25 + 0.5 * 0.75 = 0.625; using source alpha as the factor here as well
    // would give 0.4375.
    EXPECT_EQ(blend.srcColorBlendFactor, VK_BLEND_FACTOR_SRC_ALPHA);
    EXPECT_EQ(blend.dstColorBlendFactor, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(blend.srcAlphaBlendFactor, VK_BLEND_FACTOR_ONE);
    EXPECT_EQ(blend.dstAlphaBlendFactor, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(blend.colorWriteMask, VkColorComponentFlags{0xF});
    // Viewport and scissor are not baked in, so whoever records with this pipeline has to set both
    // before drawing.
    EXPECT_THAT(call.dynamic_states,
                ElementsAre(VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR));
    EXPECT_FALSE(call.has_tessellation);
    // Shader modules live only during the build.
    EXPECT_EQ(fake().live("shader_module"), 0);
}

// The attachment state must be there even without blending, and its write mask still counts: a
// zero mask would keep the colour from being written at all.
TEST_F(PipelineBuilderTest, OpaquePipelineGetsOneAttachmentWithoutBlending) {
    auto built = build_pipeline(context_, graphics_desc());
    ASSERT_TRUE(built.ok());
    EXPECT_FALSE(built->alpha_blend());
    const auto calls = fake().graphics_calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].blend.size(), 1u);
    EXPECT_EQ(calls[0].blend[0].blendEnable, VK_FALSE);
    EXPECT_EQ(calls[0].blend[0].colorWriteMask, VkColorComponentFlags{0xF});
    // graphics_desc() leaves the compare op alone, so ALWAYS is what an untouched description
    // builds with.
    EXPECT_EQ(calls[0].depth_stencil.depthCompareOp, VK_COMPARE_OP_ALWAYS);
}

// Each rate is looked up on its own and the first match wins, with 0 for a missing per-vertex and
// 1 for a missing per-instance binding. In the last row the per-vertex bindings are 4 and 5 and
// the per-instance ones 2 and 6, so the answer is 4 and 2.
TEST(VertexInputBindings, FirstPerVertexAndPerInstanceBindings) {
    using core::vulkan::vertex_input_bindings;
    struct Case {
        std::vector<VkVertexInputBindingDescription> bindings;
        std::uint32_t vertex;
        std::uint32_t instance;
    };
    const std::vector<Case> cases = {
        {{}, 0, 1},
        {{{0, 32, VK_VERTEX_INPUT_RATE_INSTANCE}}, 0, 0},
        {{{3, 20, VK_VERTEX_INPUT_RATE_VERTEX}}, 3, 1},
        {{{2, 32, VK_VERTEX_INPUT_RATE_INSTANCE},
          {4, 20, VK_VERTEX_INPUT_RATE_VERTEX},
          {5, 12, VK_VERTEX_INPUT_RATE_VERTEX},
          {6, 12, VK_VERTEX_INPUT_RATE_INSTANCE}},
         4,
         2},
    };
    for (const Case& c : cases) {
        const Pipeline::Info info = vertex_input_bindings(c.bindings);
        EXPECT_EQ(info.vertex_binding, c.vertex) << c.bindings.size() << " bindings";
        EXPECT_EQ(info.instance_binding, c.instance) << c.bindings.size() << " bindings";
    }
}

// Breaks the build at one step after another and expects the exact error back, with whatever the
// earlier steps made already destroyed.
TEST_F(PipelineBuilderTest, FailuresLeaveNothingBehind) {
    struct Case {
        const char* name;
        const char* kind;
        std::vector<VkResult> codes;
        VkResult expected;
    };
    // Codes are used up one per creation of that kind, and VK_SUCCESS lets one through. The vertex
    // module is made before the fragment module, so {VK_SUCCESS, error} fails the fragment module
    // while the vertex module exists. The frame layout was made in SetUp and uses up no code.
    const std::vector<Case> cases = {
        {"pipeline", "pipeline", {VK_ERROR_OUT_OF_DEVICE_MEMORY}, VK_ERROR_OUT_OF_DEVICE_MEMORY},
        {"pipeline layout",
         "pipeline_layout",
         {VK_ERROR_OUT_OF_HOST_MEMORY},
         VK_ERROR_OUT_OF_HOST_MEMORY},
        {"fragment module",
         "shader_module",
         {VK_SUCCESS, VK_ERROR_INVALID_SHADER_NV},
         VK_ERROR_INVALID_SHADER_NV},
        {"vertex module",
         "shader_module",
         {VK_ERROR_OUT_OF_HOST_MEMORY},
         VK_ERROR_OUT_OF_HOST_MEMORY},
        {"second set layout",
         "set_layout",
         {VK_SUCCESS, VK_ERROR_OUT_OF_DEVICE_MEMORY},
         VK_ERROR_OUT_OF_DEVICE_MEMORY},
    };
    for (const Case& c : cases) {
        fake().script(c.kind, c.codes);
        auto built = build_pipeline(
            context_, graphics_desc().with_set_layout(1, {ubo(0)}).with_set_layout(2, {ubo(0)}));
        ASSERT_FALSE(built.ok()) << c.name;
        EXPECT_EQ(built.error(), core::util::Error::vk(c.expected)) << c.name;
        expect_only_frame_layout_alive();
    }
}

// The context carries a pipeline cache, but compute builds must pass a null one to the driver.
TEST_F(PipelineBuilderTest, ComputeBuildSkipsTheCacheAndLogsItsFailure) {
    {
        auto built = build_pipeline(context_, compute_desc().with_set_layout(1, {ubo(3)}));
        ASSERT_TRUE(built.ok());
        EXPECT_EQ(built->bind_point(), Pipeline::kComputeBindPoint);
        EXPECT_EQ(built->vertex_binding(), 0u);
        // A compute pipeline reports 0 here, unlike a graphics pipeline without per-instance
        // input, which reports 1.
        EXPECT_EQ(built->instance_binding(), 0u);
        EXPECT_FALSE(built->alpha_blend());
        EXPECT_THAT(built->set_bindings(), ElementsAre(ElementsAre(0u, 1u), ElementsAre(3u)));
        EXPECT_EQ(fake().live("shader_module"), 0);
    }
    // The capture begins after the successful build, so the one expected line belongs to the
    // failure.
    korvel_test::TargetLogCapture log("core::vulkan::pipeline");
    fake().script("pipeline", {VK_ERROR_OUT_OF_DEVICE_MEMORY});
    auto failed = build_pipeline(context_, compute_desc());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), core::util::Error::vk(VK_ERROR_OUT_OF_DEVICE_MEMORY));
    EXPECT_THAT(log.lines(),
                ElementsAre("create_compute_pipelines failed: ERROR_OUT_OF_DEVICE_MEMORY"));
    // A typed variable lets the matcher compare handles; the bare macro would not carry the handle
    // type. The failed build is recorded as well, hence two entries.
    const VkPipelineCache no_cache = VK_NULL_HANDLE;
    EXPECT_THAT(fake().compute_caches(), ElementsAre(no_cache, no_cache));
    expect_only_frame_layout_alive();
}

// A description that cannot be built is a programming error and throws, so here it is the
// unwinding that has to release what was already made.
TEST_F(PipelineBuilderTest, IncompleteDescriptionsStopTheThreadWithoutLeaks) {
    PipelineDesc six_bytes = graphics_desc();
    // Six bytes are one and a half words.
    six_bytes.fragment_spirv = std::vector<std::uint8_t>(6, 0);
    PipelineDesc no_vertex_input = graphics_desc();
    no_vertex_input.vertex_attributes.reset();
    PipelineDesc no_fragment = graphics_desc();
    no_fragment.fragment_spirv.reset();
    // A compute shader alone does not make a compute build.
    const PipelineDesc compute_shader_only =
        PipelineDesc::create("c").with_compute_shader(kFourWords);
    PipelineDesc compute_without_shader("c");
    compute_without_shader.is_compute = true;

    try {
        (void)build_pipeline(context_, six_bytes);
        ADD_FAILURE() << "no panic";
    } catch (const Panic& e) {
        EXPECT_STREQ(e.what(), "SPIR-V size must be multiple of 4");
    }
    for (const PipelineDesc& desc :
         {no_vertex_input, no_fragment, compute_shader_only, compute_without_shader}) {
        // The extra set gives the build one more layout that would show in the live count if the
        // unwinding left it behind.
        EXPECT_THROW((void)build_pipeline(context_, desc.with_set_layout(1, {ubo(0)})), Panic);
    }
    expect_only_frame_layout_alive();
}

// The first byte is the lowest: 03 02 23 07 becomes 0x07230203, the SPIR-V magic number. The
// second word has its top bit set, so a sign slip while joining the bytes would show.
TEST(ShaderModuleWords, BytesAreReadAsLittleEndianWords) {
    const std::vector<std::uint8_t> bytes = {0x03, 0x02, 0x23, 0x07, 0x01, 0x00, 0x00, 0x80};
    EXPECT_THAT(core::vulkan::spirv_words(bytes), ElementsAre(0x07230203u, 0x80000001u));
    EXPECT_TRUE(core::vulkan::spirv_words({}).empty());
}

// The pipeline passes through two moves before it dies. A moved-from object that kept its handles
// would add repeated entries to the list.
TEST_F(PipelineBuilderTest, ReleaseDestroysPipelineThenLayoutThenSetLayouts) {
    {
        auto built = build_pipeline(context_, graphics_desc().with_set_layout(1, {ubo(0)}));
        ASSERT_TRUE(built.ok());
        Pipeline moved = std::move(built).value();
        Pipeline target;
        target = std::move(moved);
    }
    // The two shader modules went during the build, the rest when target left its scope. The frame
    // layout is missing because the context still holds it.
    EXPECT_THAT(fake().destroyed(), ElementsAre("shader_module", "shader_module", "pipeline",
                                                "pipeline_layout", "set_layout"));
}

// Runs the three ways a build thread can end, each with a different shape of outcome: a pipeline,
// an error text, or a panic message without a result.
TEST_F(PipelineBuilderTest, BuildThreadHandsBackPipelinesErrorTextsAndPanics) {
    auto good = PipelineBuildThread::start(graphics_desc(), context_);
    ASSERT_TRUE(good.ok());
    auto outcome = good->join();
    EXPECT_FALSE(outcome.panicked);
    ASSERT_TRUE(outcome.result.has_value());
    ASSERT_TRUE(outcome.result->ok());
    EXPECT_NE((*outcome.result)->pipeline(), VK_NULL_HANDLE);
    EXPECT_TRUE(good->finished());
    // The outcome can be taken only once; a second join is a misuse and panics.
    EXPECT_THROW((void)good->join(), Panic);
    // Releases the first pipeline before the next build starts.
    outcome = {};

    // A failure comes back in the description form, as a text.
    fake().script("pipeline", {VK_ERROR_OUT_OF_HOST_MEMORY});
    auto failing = PipelineBuildThread::start(graphics_desc(), context_);
    ASSERT_TRUE(failing.ok());
    outcome = failing->join();
    ASSERT_TRUE(outcome.result.has_value());
    ASSERT_FALSE(outcome.result->ok());
    EXPECT_FALSE(outcome.result->error().is_vk());
    EXPECT_EQ(outcome.result->error().message(), "A host memory allocation has failed");
    // The error is only a text by now, so the want of memory has to travel in a flag of its own.
    EXPECT_TRUE(outcome.lacks_resources);

    // The panic happens on the build thread and must not escape there; join() hands its text over
    // and leaves the result empty.
    PipelineDesc broken = graphics_desc();
    broken.vertex_spirv = std::vector<std::uint8_t>(6, 0);
    auto stopping = PipelineBuildThread::start(broken, context_);
    ASSERT_TRUE(stopping.ok());
    outcome = stopping->join();
    EXPECT_TRUE(outcome.panicked);
    EXPECT_EQ(outcome.panic_message, "SPIR-V size must be multiple of 4");
    EXPECT_FALSE(outcome.result.has_value());
    expect_only_frame_layout_alive();
}

// Either memory code sets the flag, whichever creation step returned it. Other errors leave it
// unset, and so does a success.
TEST_F(PipelineBuilderTest, BuildThreadTellsAWantOfMemoryFromOtherFailures) {
    struct Case {
        const char* kind;
        VkResult code;
        bool lacks_resources;
    };
    const Case cases[] = {
        {"pipeline", VK_ERROR_OUT_OF_HOST_MEMORY, true},
        {"pipeline", VK_ERROR_OUT_OF_DEVICE_MEMORY, true},
        {"shader_module", VK_ERROR_OUT_OF_HOST_MEMORY, true},
        {"pipeline_layout", VK_ERROR_OUT_OF_DEVICE_MEMORY, true},
        {"pipeline", VK_ERROR_UNKNOWN, false},
        {"shader_module", VK_ERROR_INVALID_SHADER_NV, false},
        {"pipeline", VK_SUCCESS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + core::util::vk_result_text(c.code));
        fake().script(c.kind, {c.code});
        auto build = PipelineBuildThread::start(graphics_desc(), context_);
        ASSERT_TRUE(build.ok());
        const auto outcome = build->join();
        ASSERT_TRUE(outcome.result.has_value());
        EXPECT_EQ(outcome.result->ok(), c.code == VK_SUCCESS);
        EXPECT_EQ(outcome.lacks_resources, c.lacks_resources);
    }
    expect_only_frame_layout_alive();
}

// Dropping the handle without join() must still wait for the thread, or it would go on using the
// context while the fixture takes it down.
TEST_F(PipelineBuilderTest, DroppedBuildThreadIsWaitedFor) {
    {
        auto build = PipelineBuildThread::start(graphics_desc(), context_);
        ASSERT_TRUE(build.ok());
    }
    // The build ended and released its pipeline with the handle: nothing outlives it.
    expect_only_frame_layout_alive();
    // A higher count would mean that something of the build still holds the device.
    EXPECT_EQ(context_.device.use_count(), 2);  // the fixture and the frame layout
}

}  // namespace
