/*
 * Builds one graphics and one compute pipeline on the fixture's device, first on the calling
 * thread and then on build threads, and takes a pipeline cache through its file on disk. The
 * fixture fills one PipelineBuildContext, and each test hands it to the builder together with a
 * fresh description. The cache tests also lend that context the handle of a loaded cache and take
 * it back before the cache is released. What was built is checked by shared helpers, so both ways
 * of building have to meet the same expectations.
 */
#include "support/embedded_bytes.h"
#include "support/vulkan_fixture.h"

#include "embedded/test_shaders.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "support/log_capture.h"
#include "vulkan/descriptor_set.h"
#include "vulkan/pipeline_build_thread.h"
#include "vulkan/pipeline_builder.h"
#include "vulkan/pipeline_cache.h"
#include "vulkan/records/vertex_layouts.h"
#include "vulkan/render_pass.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using core::vulkan::DescriptorSetLayout;
using core::vulkan::Pipeline;
using core::vulkan::PipelineBuildContext;
using core::vulkan::PipelineBuildThread;
using core::vulkan::PipelineCache;
using core::vulkan::PipelineDesc;
using testing::ElementsAre;

using korvel_test::blob;

VkDescriptorSetLayoutBinding binding(std::uint32_t number, VkDescriptorType type,
                                     VkShaderStageFlags stages) {
    return {number, type, 1, stages, nullptr};
}

// Set 0 is declared empty on purpose: the built pipeline gets the context's frame layout in that
// slot, which expect_quad sees as bindings 0 and 1. Only set 1 is described here.
PipelineDesc quad_desc() {
    PipelineDesc desc =
        PipelineDesc::create("quad")
            .with_shaders(blob(embedded::test_shaders::pipeline_test_vert),
                          blob(embedded::test_shaders::pipeline_test_frag))
            .with_vertex_input(core::vulkan::VertexPosTex::binding_description(0),
                               core::vulkan::VertexPosTex::attribute_descriptions(0, 0, 1))
            .with_set_layout(0, {})
            .with_set_layout(
                1, {binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_VERTEX_BIT)});
    desc.alpha_blend = true;
    desc.depth_test = true;
    desc.depth_write = true;
    desc.depth_compare_op = VK_COMPARE_OP_LESS_OR_EQUAL;
    return desc;
}

// Only set 1 is declared, yet expect_compute counts two layouts, because slot 0 exists below it.
// The push constant range covers 4 bytes from offset 0.
PipelineDesc compute_desc() {
    PipelineDesc desc =
        PipelineDesc::create("scale")
            .with_compute_shader(blob(embedded::test_shaders::pipeline_test_comp))
            .with_set_layout(
                1, {binding(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT)})
            .with_push_constants({{VK_SHADER_STAGE_COMPUTE_BIT, 0, 4}});
    desc.is_compute = true;
    return desc;
}

class PipelineGpuTest : public korvel_test::VulkanFixture {
  protected:
    void SetUp() override {
        VulkanFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so without this check
        // the code below would run with a device that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        auto pass = core::vulkan::RenderPass::create(device(), VK_FORMAT_B8G8R8A8_UNORM,
                                                     VK_SAMPLE_COUNT_1_BIT);
        ASSERT_TRUE(pass.ok()) << pass.error().name();
        render_pass_.emplace(std::move(pass).value());
        const std::vector<VkDescriptorSetLayoutBinding> frame = {
            binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
                    VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT),
            binding(1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT)};
        auto layout = DescriptorSetLayout::create(device(), frame);
        ASSERT_TRUE(layout.ok()) << layout.error().name();
        context_.device = device();
        context_.frame_set_layout =
            std::make_shared<DescriptorSetLayout>(std::move(layout).value());
        // The context keeps only the raw handle, so render_pass_ must outlive every build that
        // uses it.
        context_.render_pass = render_pass_->handle();
        context_.samples = VK_SAMPLE_COUNT_1_BIT;

        // The process id keeps test processes that run at the same time out of each other's files.
        // The directory is only cleared of leftovers here, not created; a test that needs it
        // beforehand creates it.
        dir_ = core::platform::temp_dir() /
               ("korvel_pipeline_gpu_" + std::to_string(core::platform::process_id()));
        fs::remove_all(dir_);
    }
    void TearDown() override {
        // The context's share of the frame layout and then the render pass are let go before the
        // base TearDown, since both were created from the fixture's device.
        context_ = {};
        render_pass_.reset();
        // With an error code, remove_all reports a failure here instead of throwing, so the base
        // TearDown still runs.
        std::error_code ec;
        fs::remove_all(dir_, ec);
        VulkanFixture::TearDown();
    }

    // Loads the cache at the path and hands back the first line logged meanwhile, or an empty
    // string if there was none. The capture lives for this call only, so lines from earlier loads
    // can't mix in.
    std::optional<PipelineCache> load_cache(const fs::path& path, std::string* line) {
        korvel_test::TargetLogCapture log("core::vulkan::pipeline_cache");
        auto cache =
            core::vulkan::load_pipeline_cache_from(path, device(), device()->caps().properties);
        const auto lines = log.lines();
        *line = lines.empty() ? std::string() : lines.front();
        return cache;
    }

    static void expect_quad(const Pipeline& p) {
        EXPECT_NE(p.pipeline(), VK_NULL_HANDLE);
        EXPECT_NE(p.layout(), VK_NULL_HANDLE);
        EXPECT_EQ(p.bind_point(), Pipeline::kGraphicsBindPoint);
        EXPECT_EQ(p.vertex_binding(), 0u);
        EXPECT_EQ(p.instance_binding(), 1u);
        EXPECT_TRUE(p.alpha_blend());
        // One inner list per set, holding its binding numbers: 0 and 1 come from the context's
        // frame layout, the single 0 from the description's set 1.
        EXPECT_THAT(p.set_bindings(), ElementsAre(ElementsAre(0u, 1u), ElementsAre(0u)));
    }
    static void expect_compute(const Pipeline& p) {
        EXPECT_NE(p.pipeline(), VK_NULL_HANDLE);
        EXPECT_EQ(p.bind_point(), Pipeline::kComputeBindPoint);
        EXPECT_EQ(p.set_layouts().size(), 2u);
        // Fatal because the next line indexes the first range; it leaves only this helper, and the
        // calling test goes on.
        ASSERT_EQ(p.push_constant_ranges().size(), 1u);
        EXPECT_EQ(p.push_constant_ranges()[0].size, 4u);
    }

    std::optional<core::vulkan::RenderPass> render_pass_;
    PipelineBuildContext context_;
    fs::path dir_;
};

TEST_F(PipelineGpuTest, GraphicsAndComputePipelinesBuildOnTheCallingThread) {
    auto quad = core::vulkan::build_pipeline(context_, quad_desc());
    ASSERT_TRUE(quad.ok()) << quad.error().name();
    expect_quad(*quad);
    // Compares pointers: the pipeline shares the context's layout object and doesn't hold an equal
    // one of its own.
    EXPECT_EQ(quad->set_layouts()[0], context_.frame_set_layout);

    auto compute = core::vulkan::build_pipeline(context_, compute_desc());
    ASSERT_TRUE(compute.ok()) << compute.error().name();
    expect_compute(*compute);
}

TEST_F(PipelineGpuTest, GraphicsAndComputePipelinesBuildOnPipelineBuildThreads) {
    // Both threads are started before either is joined, so the two builds can overlap while
    // working from the same context.
    auto quad = PipelineBuildThread::start(quad_desc(), context_);
    auto compute = PipelineBuildThread::start(compute_desc(), context_);
    ASSERT_TRUE(quad.ok());
    ASSERT_TRUE(compute.ok());

    auto quad_outcome = quad->join();
    ASSERT_FALSE(quad_outcome.panicked) << quad_outcome.panic_message.value_or("");
    // An outcome may lack a result, and a result may hold an error, so each level is asserted
    // before the next one is read.
    ASSERT_TRUE(quad_outcome.result.has_value());
    ASSERT_TRUE(quad_outcome.result->ok()) << quad_outcome.result->error().name();
    expect_quad(quad_outcome.result->value());

    auto compute_outcome = compute->join();
    ASSERT_TRUE(compute_outcome.result.has_value());
    ASSERT_TRUE(compute_outcome.result->ok()) << compute_outcome.result->error().name();
    expect_compute(compute_outcome.result->value());
}

TEST_F(PipelineGpuTest, CacheFileIsWrittenAndLoadedOnTheNextStart) {
    const fs::path path = dir_ / core::vulkan::kServicePipelineCacheFile;
    const fs::path partial = dir_ / "pipeline_cache_service.partial";
    std::string line;
    {
        // The inner block ends the first cache's life before the file is loaded again, as a
        // restart would.
        auto cache = load_cache(path, &line);
        ASSERT_TRUE(cache.has_value());
        EXPECT_EQ(line, "Pipeline cache: 0 bytes loaded");
        context_.pipeline_cache = cache->handle();
        auto build = PipelineBuildThread::start(quad_desc(), context_);
        ASSERT_TRUE(build.ok());
        auto outcome = build->join();
        ASSERT_TRUE(outcome.result.has_value() && outcome.result->ok());
        cache->mark_dirty();
        save_pipeline_cache(*cache);
        EXPECT_FALSE(cache->dirty());
        // The cache is destroyed at the end of this block, so the context must not keep its
        // handle.
        context_.pipeline_cache = VK_NULL_HANDLE;
    }
    ASSERT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(partial));
    const auto size = fs::file_size(path);
    // Vulkan's pipeline cache data starts with a 32-byte header: four 32-bit fields and a 16-byte
    // UUID. A smaller file couldn't hold even that.
    EXPECT_GE(size, 32u);

    // The second start takes the file.
    auto cache = load_cache(path, &line);
    ASSERT_TRUE(cache.has_value());
    // The logged count has to equal the file size, so the whole file was accepted.
    EXPECT_EQ(line, "Pipeline cache: " + std::to_string(size) + " bytes loaded");
    context_.pipeline_cache = cache->handle();
    auto again = core::vulkan::build_pipeline(context_, quad_desc());
    EXPECT_TRUE(again.ok());
}

TEST_F(PipelineGpuTest, TruncatedCacheFileIsTreatedAsEmptyAndReplaced) {
    const fs::path path = dir_ / core::vulkan::kAppPipelineCacheFile;
    fs::create_directories(dir_);
    // The temporary stream closes at the end of this statement, so all 31 bytes, one short of a
    // full header, are on disk before the load.
    std::ofstream(path, std::ios::binary) << std::string(31, '\x01');
    std::string line;
    {
        auto cache = load_cache(path, &line);
        // A file that can't be used still yields a working cache, which merely starts with 0
        // bytes.
        ASSERT_TRUE(cache.has_value());
        EXPECT_EQ(line, "Pipeline cache: 0 bytes loaded");
        context_.pipeline_cache = cache->handle();
        auto quad = core::vulkan::build_pipeline(context_, quad_desc());
        ASSERT_TRUE(quad.ok());
        cache->mark_dirty();  // written by the final write of the release
        context_.pipeline_cache = VK_NULL_HANDLE;
    }
    // The file held 31 bytes before, so reaching 32 shows that it was replaced.
    EXPECT_GE(fs::file_size(path), 32u);
    EXPECT_FALSE(fs::exists(dir_ / "pipeline_cache_app.partial"));
    (void)load_cache(path, &line);
    EXPECT_NE(line, "Pipeline cache: 0 bytes loaded");
}

}  // namespace
