// A context that could not build a pipeline for want of memory ends the run, once.

#include "engine/unbuildable_pipelines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include "embedded/test_shaders.h"
#include "support/context_fixture.h"
#include "support/embedded_bytes.h"
#include "support/log_capture.h"
#include "support/render_test_hub.h"
#include "vulkan/records/vertex_layouts.h"
#include "vulkan/vulkan_context.h"

namespace core::engine {
namespace {

using korvel_test::blob;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The driver's own graphics pipeline creation, until the context stands: the context builds
// pipelines of its own while it starts, and those must not be refused.
PFN_vkCreateGraphicsPipelines real_create_graphics = nullptr;
std::atomic<bool> refuse_pipelines{false};

VKAPI_ATTR VkResult VKAPI_CALL no_memory_for_pipelines(VkDevice device, VkPipelineCache cache,
                                                       std::uint32_t count,
                                                       const VkGraphicsPipelineCreateInfo* infos,
                                                       const VkAllocationCallbacks* allocator,
                                                       VkPipeline* pipelines) {
    if (!refuse_pipelines) {
        return real_create_graphics(device, cache, count, infos, allocator, pipelines);
    }
    std::fill(pipelines, pipelines + count, VK_NULL_HANDLE);
    return VK_ERROR_OUT_OF_HOST_MEMORY;
}

vulkan::PipelineDesc test_pipeline(const std::string& name) {
    return vulkan::PipelineDesc::create(name)
        .with_shaders(blob(embedded::test_shaders::rthread_vert),
                      blob(embedded::test_shaders::rthread_frag))
        .with_vertex_input(vulkan::VertexPos::binding_description(0),
                           vulkan::VertexPos::attribute_descriptions(0, 0));
}

class UnbuildablePipelinesDisplayTest : public korvel_test::ContextFixture {
  protected:
    void SetUp() override {
        ContextFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        device_functions = [](vulkan::DeviceFunctions& fns) {
            real_create_graphics = fns.vkCreateGraphicsPipelines;
            fns.vkCreateGraphicsPipelines = no_memory_for_pipelines;
        };
        make_context();
        // Built on this thread, so the refusal is final.
        ctx().set_async_pipeline_builds(false);
        refuse_pipelines = true;
    }
    void TearDown() override {
        refuse_pipelines = false;
        ContextFixture::TearDown();
    }

    bool end_run() { return end_run_if_pipelines_unbuildable(*hubs.hub, ctx(), *shared); }

    korvel_test::ScopedEnv headless{"KORVEL_HEADLESS", "1"};
    korvel_test::TargetLogCapture log{"core::util::fatal"};
    korvel_test::RenderTestHub hubs;
    SharedEngineState shared = make_engine_shared();
};

TEST_F(UnbuildablePipelinesDisplayTest, ARunWhosePipelinesLackMemoryIsEndedAsAFailureOnce) {
    EXPECT_FALSE(end_run());
    EXPECT_THAT(hubs.drain(hubs.render), IsEmpty());

    ASSERT_FALSE(ctx().create_pipeline(test_pipeline("unbuildable_quad")).ok());
    EXPECT_TRUE(end_run());
    const std::string why =
        "the pipeline unbuildable_quad could not be built: A host memory allocation has failed";
    EXPECT_TRUE(log.contains("Fatal: " + why));
    EXPECT_EQ(read_shared(*shared)->failure, "nothing can be drawn, " + why);
    for (const auto* end : {&hubs.update, &hubs.render, &hubs.main}) {
        EXPECT_THAT(hubs.drain(*end), ElementsAre("Shutdown"));
    }

    // The render thread goes on until its Shutdown comes back: it is not sent again.
    EXPECT_FALSE(end_run());
    EXPECT_THAT(hubs.drain(hubs.render), IsEmpty());
}

}  // namespace
}  // namespace core::engine
