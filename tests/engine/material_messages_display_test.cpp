// The material-generator render messages: what they register, queue, send and log.

#include "engine/render_message_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "embedded/test_shaders.h"
#include "support/engine_log_capture.h"
#include "support/material_test_pipelines.h"
#include "support/render_handler_fixture.h"
#include "vulkan/vulkan_context.h"

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace core::engine {
namespace {

using korvel_test::kMaterialGenerator;
using korvel_test::kMaterialPipeline;
using korvel_test::paint_pair;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Each call wraps the shader bytes in a new shared block, so two messages carry equal bytes behind
// different pointers. A test that sends it twice under the default name therefore repeats the name
// and the content, not the block.
msg::CreateMaterialGenerator generator_message(const std::string& name = kMaterialGenerator) {
    return {name, std::make_shared<const std::vector<std::uint8_t>>(
                      korvel_test::blob(embedded::test_shaders::material_paint_comp))};
}

// Builds a request that is aimed at kMaterialGenerator in every test; only the pairs, the material
// and the texture size vary. The size is the edge length in texels, which is why a size of 0 is
// later reported as "0x0x1".
msg::GenerateMaterial generate(std::vector<vulkan::MaterialTexturePair> pairs,
                               const std::string& material = kMaterialPipeline,
                               std::uint32_t size = 4) {
    return {kMaterialGenerator, material, std::move(pairs), size};
}

class MaterialMessagesTest : public korvel_test::RenderHandlerFixture {
  protected:
    // Both vectors hold shared references to textures, `received` through the messages and
    // `textures` directly. They are emptied before the base teardown so that no texture is kept
    // alive by this class while the base takes its own things down.
    void TearDown() override {
        received.clear();
        textures.clear();
        RenderHandlerFixture::TearDown();
    }

    // "TextureReady name" or "MaterialReady name" for every message waiting for the main
    // thread; the messages are kept so their textures can be looked at.
    std::vector<std::string> drain_main() {
        std::vector<std::string> out;
        // Stops at the first receive that yields nothing, so it takes what is queued now and never
        // waits for more.
        for (auto next = hubs.main.try_recv(); next.ok(); next = hubs.main.try_recv()) {
            const EngineMessage& message = **next.value;
            if (const auto* ready = std::get_if<msg::TextureReady>(&message.value)) {
                out.push_back("TextureReady " + ready->name);
                textures.push_back(ready->texture);
            } else if (const auto* material = std::get_if<msg::MaterialReady>(&message.value)) {
                out.push_back("MaterialReady " + material->name);
            } else {
                // Any other message is listed by its own name, so an unexpected one makes an
                // ElementsAre or IsEmpty check fail instead of being passed over.
                out.emplace_back(message.name());
            }
            // Both vectors grow over several drains in one test, so an index into `textures`
            // counts from the start of the test and not from the last drain.
            received.push_back(*next.value);
        }
        return out;
    }

    korvel_test::LogCapture log;
    std::vector<SharedMessage> received;
    std::vector<std::shared_ptr<vulkan::Texture>> textures;
};

TEST_F(MaterialMessagesTest, CreateMaterialGeneratorRegistersTheComputePipelineOnce) {
    EXPECT_TRUE(handle(generator_message()));
    ASSERT_TRUE(context->has_pipeline(kMaterialGenerator));
    // This reference belongs to the entry as it is now. After the second message the entry is
    // looked up again, because a replaced pipeline would leave the reference stale.
    const vulkan::Pipeline& generator = context->pipelines().at(kMaterialGenerator);
    EXPECT_EQ(generator.bind_point(), vulkan::Pipeline::kComputeBindPoint);
    ASSERT_EQ(generator.set_layouts().size(), 1u);
    // The outer list has one element per descriptor set and the inner one holds binding numbers: a
    // single set with bindings 0 and 1.
    EXPECT_THAT(generator.set_bindings(), ElementsAre(ElementsAre(0u, 1u)));
    ASSERT_EQ(generator.push_constant_ranges().size(), 1u);
    // 0x20 is VK_SHADER_STAGE_COMPUTE_BIT; the range has to name the compute stage alone, since
    // the pipeline has no other.
    EXPECT_EQ(generator.push_constant_ranges()[0].stageFlags, VkShaderStageFlags{0x20});
    EXPECT_EQ(generator.push_constant_ranges()[0].offset, 0u);
    EXPECT_EQ(generator.push_constant_ranges()[0].size, 32u);

    // The raw handle is kept so that a rebuild under the same name would show up as a different
    // handle.
    const VkPipeline first = generator.pipeline();
    EXPECT_TRUE(handle(generator_message()));
    EXPECT_EQ(context->pipelines().at(kMaterialGenerator).pipeline(), first);
    EXPECT_THAT(drain_main(), IsEmpty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(MaterialMessagesTest, GenerateMaterialWithItsPipelinesAnnouncesTheTextures) {
    ASSERT_TRUE(handle(generator_message()));
    // With both pipelines registered before the request, the generation runs inside handle and
    // nothing has to wait in the pending list.
    ASSERT_TRUE(handle(msg::AddPipeline{korvel_test::material_pipeline(kMaterialPipeline)}));
    ASSERT_TRUE(context->has_pipeline(kMaterialPipeline));

    // The pair names its two textures and then their slots, 2 and 3, which are the indices read
    // back below.
    EXPECT_TRUE(handle(generate({paint_pair("stone", "stone_rough", 2, 3)}, kMaterialPipeline, 8)));
    EXPECT_THAT(drain_main(), ElementsAre("TextureReady stone", "TextureReady stone_rough",
                                          "MaterialReady material_slots"));
    ASSERT_EQ(textures.size(), 2u);
    // The last two arguments are the texels expected on the left and on the right: the first
    // texture has the same one on both sides, the second has two different ones.
    EXPECT_TRUE(korvel_test::painted(*context, *textures[0], korvel_test::kFirstTexel,
                                     korvel_test::kFirstTexel));
    EXPECT_TRUE(korvel_test::painted(*context, *textures[1], korvel_test::kSecondLeftTexel,
                                     korvel_test::kSecondRightTexel));
    // Compares pointers: the slot has to hold the very texture that was announced, not an equal
    // copy.
    EXPECT_EQ((*context->materials().material_textures(kMaterialPipeline))[2], textures[0]);
    EXPECT_EQ((*context->materials().material_textures(kMaterialPipeline))[3], textures[1]);
    EXPECT_TRUE(context->materials().pending_generations().empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(MaterialMessagesTest, WaitingRequestsRunAfterTheAddPipelineThatCompletesThem) {
    // Neither pipeline yet: both requests wait, and the generator alone does not start them.
    EXPECT_TRUE(handle(generate({paint_pair("a1", "a2", 0, 1)})));
    // Slots 4 and 5 keep this request clear of slots 0 and 1 of the first one, as both write to
    // the same material.
    EXPECT_TRUE(handle(generate({paint_pair("b1", "b2", 4, 5)})));
    EXPECT_TRUE(handle(generate({paint_pair("c1", "c2", 0, 1)}, "material_other")));
    EXPECT_TRUE(handle(generator_message()));
    EXPECT_THAT(drain_main(), IsEmpty());
    // All three are still queued, including the two whose generator has just arrived, because
    // their material pipeline is not there yet.
    EXPECT_EQ(context->materials().pending_generations().size(), 3u);

    EXPECT_TRUE(handle(msg::AddPipeline{korvel_test::material_pipeline(kMaterialPipeline)}));
    // One MaterialReady per material, after all the textures.
    EXPECT_THAT(drain_main(), ElementsAre("TextureReady a1", "TextureReady a2", "TextureReady b1",
                                          "TextureReady b2", "MaterialReady material_slots"));
    // In drain order the indices are a1 = 0, a2 = 1, b1 = 2 and b2 = 3, so the checks below look
    // at the second request: b1 is painted and b2 sits in slot 5.
    ASSERT_EQ(textures.size(), 4u);
    EXPECT_TRUE(korvel_test::painted(*context, *textures[2], korvel_test::kFirstTexel,
                                     korvel_test::kFirstTexel));
    EXPECT_EQ((*context->materials().material_textures(kMaterialPipeline))[5], textures[3]);
    // Running the queue removes only the requests that could run; the one for the other material
    // keeps its place.
    ASSERT_EQ(context->materials().pending_generations().size(), 1u);
    EXPECT_EQ(context->materials().pending_generations()[0].material_name, "material_other");

    // An AddPipeline for something else leaves the last request waiting.
    EXPECT_TRUE(handle(msg::AddPipeline{korvel_test::material_pipeline("material_unrelated")}));
    EXPECT_THAT(drain_main(), IsEmpty());
    EXPECT_EQ(context->materials().pending_generations().size(), 1u);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(MaterialMessagesTest, TwoMaterialsCompletedByOneAddPipelineAreEachAnnounced) {
    // The first material has its pipeline but no generator, the second has neither. Once the
    // generator arrives the first request could run, yet it stays queued until the next
    // AddPipeline, even though that one names the other material.
    ASSERT_TRUE(handle(msg::AddPipeline{korvel_test::material_pipeline("material_first")}));
    EXPECT_TRUE(handle(generate({paint_pair("f1", "f2", 0, 1)}, "material_first")));
    EXPECT_TRUE(handle(generate({paint_pair("s1", "s2", 0, 1)}, "material_second")));
    EXPECT_TRUE(handle(generator_message()));
    EXPECT_TRUE(handle(msg::AddPipeline{korvel_test::material_pipeline("material_second")}));
    const std::vector<std::string> sent = drain_main();
    // Two requests with two textures each, plus one MaterialReady per material, make 6. The size
    // is asserted because the iterators below reach four elements in.
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_THAT(
        std::vector<std::string>(sent.begin(), sent.begin() + 4),
        ElementsAre("TextureReady f1", "TextureReady f2", "TextureReady s1", "TextureReady s2"));
    // The order among the materials is left open; only their place after all the textures is
    // fixed.
    EXPECT_THAT(
        std::vector<std::string>(sent.begin() + 4, sent.end()),
        UnorderedElementsAre("MaterialReady material_first", "MaterialReady material_second"));
}

TEST_F(MaterialMessagesTest, FailedGenerationsOnlyLog) {
    ASSERT_TRUE(handle(generator_message()));
    ASSERT_TRUE(handle(msg::AddPipeline{korvel_test::material_pipeline("material_two_sets", 2)}));
    // Both pipelines exist, so this request runs and fails at once. handle still returns true: a
    // failed generation is logged and does not stop the message loop.
    EXPECT_TRUE(handle(generate({paint_pair("a", "b", 0, 1)}, "material_two_sets")));
    EXPECT_THAT(log.lines(), ElementsAre("Failed to generate material textures: \"missing "
                                         "material slot cache\""));
    // A request that failed is not put in the queue to be tried again.
    EXPECT_TRUE(context->materials().pending_generations().empty());

    // A waiting request that fails when it runs.
    EXPECT_TRUE(handle(generate({paint_pair("c", "d", 0, 1)}, kMaterialPipeline, 0)));
    EXPECT_TRUE(handle(msg::AddPipeline{korvel_test::material_pipeline(kMaterialPipeline)}));
    EXPECT_TRUE(
        log.contains("Failed to process pending material generations: \"Image size "
                     "0x0x1 has no texels\""));
    // The failing request leaves the queue too, so a later AddPipeline does not run it and log it
    // again.
    EXPECT_TRUE(context->materials().pending_generations().empty());
    EXPECT_THAT(drain_main(), IsEmpty());
}

TEST_F(MaterialMessagesTest, WithoutAContextTheMessagesAreDropped) {
    // From here the handler has no context to work on. It must still return true, as false would
    // mean that the loop should end.
    context.reset();
    EXPECT_TRUE(handle(generator_message()));
    EXPECT_TRUE(handle(generate({paint_pair("a", "b", 0, 1)})));
    EXPECT_THAT(drain_main(), IsEmpty());
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace core::engine
