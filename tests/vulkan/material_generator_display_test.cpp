// Generated material textures on a real context: what the generator paints, where the
// textures land, the waiting requests and the errors.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "embedded/test_shaders.h"
#include "support/context_fixture.h"
#include "support/material_test_pipelines.h"
#include "vulkan/vulkan_context.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace core::vulkan {
namespace {

using korvel_test::kMaterialGenerator;
using korvel_test::kMaterialPipeline;
using korvel_test::paint_pair;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;

// Generator and material are both strings, so the order in the braces matters: the generator comes
// first in the request, while the parameters put the material first because tests change it more
// often.
MaterialGenerationRequest paint_request(std::vector<MaterialTexturePair> pairs, std::uint32_t size,
                                        const std::string& material = kMaterialPipeline,
                                        const std::string& generator = kMaterialGenerator) {
    return {generator, material, std::move(pairs), size};
}

std::vector<std::string> names_of(const std::vector<NamedTexture>& made) {
    std::vector<std::string> names;
    for (const NamedTexture& t : made) {
        names.push_back(t.name);
    }
    return names;
}

// Gives each test a fresh context with the paint generator already registered. Material pipelines
// are left to the tests, because several cases depend on one being absent.
class MaterialGeneratorTest : public korvel_test::ContextFixture {
  protected:
    void SetUp() override {
        ContextFixture::SetUp();
        // A fatal assertion leaves just the function it is in, so the failure has to be checked
        // before the next step uses a context that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        make_context();
        if (HasFatalFailure()) {
            return;
        }
        korvel_test::register_material_generator(ctx());
    }

    // Built where the test runs or on a build thread, whichever the process is set up for.
    void add_pipeline(const PipelineDesc& desc) {
        auto created = ctx().create_pipeline(desc);
        ASSERT_TRUE(created.ok()) << created.error().name();
        // Finished builds are picked up on this thread by finish_pipeline_builds, so the loop has
        // to call it and not merely sleep. 6000 rounds of 10 ms give a build about a minute before
        // the test fails.
        for (int i = 0; i < 6000 && !ctx().has_pipeline(desc.name); ++i) {
            ctx().finish_pipeline_builds();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(ctx().has_pipeline(desc.name)) << desc.name << " was not built";
    }

    // The material's texture list is dereferenced without a null check, so it must exist before
    // this is called; at() then guards the index.
    const std::shared_ptr<Texture>& slot(const std::string& material, std::size_t index) {
        return ctx().materials().material_textures(material)->at(index);
    }
};

TEST_F(MaterialGeneratorTest, PairsBecomePaintedMipmappedTexturesInTheirSlots) {
    add_pipeline(korvel_test::material_pipeline(kMaterialPipeline));
    const struct {
        std::uint32_t size;
        std::uint32_t mip_levels;
    } cases[] = {
        {256, 9},  // 32 × 32 groups, written through the level-0 storage view
        {1, 1},    // one group; the texture's only view is the one written
        {13, 4},   // a size that leaves part of the last groups outside the image
    };
    // All sizes run against the same material, so each round also shows that new textures replace
    // those of the round before in slots 0 and 7.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        auto made = ctx().materials().generate_material_textures(
            paint_request({paint_pair("albedo", "roughness", 0, 7)}, c.size));
        ASSERT_TRUE(made.ok()) << made.error().name();
        // A pair yields two textures, returned in pair order with the first name ahead of the
        // second.
        ASSERT_THAT(names_of(*made), ElementsAre("albedo", "roughness"));
        for (const NamedTexture& t : *made) {
            EXPECT_EQ(t.texture->desc().width, c.size);
            EXPECT_EQ(t.texture->desc().height, c.size);
            EXPECT_EQ(t.texture->desc().mip_levels, c.mip_levels);
            EXPECT_NE(t.texture->sampler(), VK_NULL_HANDLE);
        }
        // The first texture is expected to have one value throughout, the second a different value
        // in each half. The second would therefore expose swapped outputs or a wrong horizontal
        // position.
        EXPECT_TRUE(korvel_test::painted(ctx(), *(*made)[0].texture, korvel_test::kFirstTexel,
                                         korvel_test::kFirstTexel));
        EXPECT_TRUE(korvel_test::painted(ctx(), *(*made)[1].texture, korvel_test::kSecondLeftTexel,
                                         korvel_test::kSecondRightTexel));
        EXPECT_EQ(slot(kMaterialPipeline, 0), (*made)[0].texture);
        EXPECT_EQ(slot(kMaterialPipeline, 7), (*made)[1].texture);
        // Slots that no pair names keep the context's default texture, so a material can be bound
        // with a texture in every slot.
        for (std::size_t i = 1; i < 7; ++i) {
            EXPECT_EQ(slot(kMaterialPipeline, i), ctx().default_texture()) << i;
        }
    }
}

TEST_F(MaterialGeneratorTest, LaterPairsWinASlotAndLargeSlotsAreOnlyNamed) {
    add_pipeline(korvel_test::material_pipeline(kMaterialPipeline));
    // Slot 3 is asked for twice, and 8 and 200 lie past the last slot, 7. Such a number is no
    // error: the texture is still made and returned under its name.
    auto made = ctx().materials().generate_material_textures(paint_request(
        {paint_pair("a", "b", 3, 8), paint_pair("c", "d", 3, 4), paint_pair("e", "f", 5, 200)}, 4));
    ASSERT_TRUE(made.ok()) << made.error().name();
    ASSERT_THAT(names_of(*made), ElementsAre("a", "b", "c", "d", "e", "f"));
    const std::shared_ptr<Texture>& c = (*made)[2].texture;
    const std::shared_ptr<Texture>& d = (*made)[3].texture;
    const std::shared_ptr<Texture>& e = (*made)[4].texture;
    // Traced by slot: 3 goes to "a" and then to "c", 4 to "d" and 5 to "e"; the other five keep
    // the default.
    const std::vector<std::shared_ptr<Texture>> expected = {
        ctx().default_texture(), ctx().default_texture(), ctx().default_texture(), c, d, e,
        ctx().default_texture(), ctx().default_texture()};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(slot(kMaterialPipeline, i), expected[i]) << i;
    }
    // "a" lost its slot and "b", "f" never had one: only the result list holds them.
    EXPECT_EQ((*made)[0].texture.use_count(), 1);
    EXPECT_EQ((*made)[1].texture.use_count(), 1);
    EXPECT_EQ((*made)[5].texture.use_count(), 1);

    // No pairs: nothing is made and the slots stay as they are.
    auto none = ctx().materials().generate_material_textures(paint_request({}, 4));
    ASSERT_TRUE(none.ok()) << none.error().name();
    EXPECT_THAT(*none, IsEmpty());
    EXPECT_EQ(slot(kMaterialPipeline, 3), c);
}

TEST_F(MaterialGeneratorTest, FailedRequestsLeaveTheSlotsAlone) {
    add_pipeline(korvel_test::material_pipeline(kMaterialPipeline));
    // Two set layouts are one fewer than a material needs, so this pipeline exists and yet gets no
    // slot cache.
    add_pipeline(korvel_test::material_pipeline("material_two_sets", 2));
    // Registered with no set layouts, so the generator lookup succeeds and the request fails at
    // the later layout check.
    auto no_sets = ctx().register_compute_pipeline(
        "material_no_sets", korvel_test::blob(embedded::test_shaders::ctxpipe_one_comp), {}, {},
        {});
    ASSERT_TRUE(no_sets.ok()) << no_sets.error().name();
    // No request in this test succeeds, so the slots are created here; the loop below could not
    // read them otherwise.
    ASSERT_TRUE(ctx().materials().ensure_material_set(kMaterialPipeline).ok());

    // Each row breaks one condition and leaves the others valid, so the expected text shows which
    // check refused the request.
    const struct {
        const char* name;
        MaterialGenerationRequest request;
        std::string error;
    } cases[] = {
        {"no generator",
         paint_request({paint_pair("a", "b", 0, 1)}, 4, kMaterialPipeline, "material_nothing"),
         "material generator pipeline missing"},
        {"generator without a set layout",
         paint_request({paint_pair("a", "b", 0, 1)}, 4, kMaterialPipeline, "material_no_sets"),
         "material generator descriptor set layout missing"},
        {"graphics pipeline as generator",
         paint_request({paint_pair("a", "b", 0, 1)}, 4, kMaterialPipeline, kMaterialPipeline),
         "material generator pipeline is not a compute pipeline"},
        {"no material pipeline", paint_request({paint_pair("a", "b", 0, 1)}, 4, "material_none"),
         "pipeline missing"},
        {"material pipeline without three set layouts",
         paint_request({paint_pair("a", "b", 0, 1)}, 4, "material_two_sets"),
         "missing material slot cache"},
        {"size 0", paint_request({paint_pair("a", "b", 0, 1)}, 0),
         "Image size 0x0x1 has no texels"},
    };
    for (const auto& c : cases) {
        auto made = ctx().materials().generate_material_textures(c.request);
        ASSERT_FALSE(made.ok()) << c.name;
        EXPECT_EQ(made.error(), util::Error::text(c.error)) << c.name;
        // Checked after every row: a failed request must not leave a half-finished assignment,
        // such as the first texture of a pair without the second.
        for (std::size_t i = 0; i < kMaterialTextureSlots; ++i) {
            EXPECT_EQ(slot(kMaterialPipeline, i), ctx().default_texture()) << c.name << " " << i;
        }
    }
    // The failed request must not leave a material set behind for a pipeline that cannot use one.
    EXPECT_EQ(ctx().materials().material_set("material_two_sets"), nullptr);
}

TEST_F(MaterialGeneratorTest, OnlyRequestsWithBothPipelinesRun) {
    add_pipeline(korvel_test::material_pipeline(kMaterialPipeline));
    // Three requests wait in this order: one lacks its material pipeline, one has everything, one
    // lacks its generator. The runnable one is in the middle, so a waiting request ahead of it
    // must not hold it up.
    ctx().materials().defer_material_generation(
        paint_request({paint_pair("w1", "w2", 0, 1)}, 2, "material_later"));
    ctx().materials().defer_material_generation(paint_request({paint_pair("r1", "r2", 0, 1)}, 2));
    ctx().materials().defer_material_generation(
        paint_request({paint_pair("x1", "x2", 0, 1)}, 2, kMaterialPipeline, "material_gen2"));
    auto ran = ctx().materials().process_pending_material_generations();
    ASSERT_TRUE(ran.ok()) << ran.error().name();
    // One request with one pair gives two results; the requests still waiting add nothing and are
    // not errors.
    ASSERT_EQ(ran->size(), 2u);
    EXPECT_EQ((*ran)[0].texture_name, "r1");
    EXPECT_EQ((*ran)[1].texture_name, "r2");
    EXPECT_EQ((*ran)[0].material_name, kMaterialPipeline);
    EXPECT_EQ(slot(kMaterialPipeline, 1), (*ran)[1].texture);
    // Those left over keep their relative order after the middle one is taken out.
    EXPECT_THAT(ctx().materials().pending_generations(),
                ElementsAre(Field(&MaterialGenerationRequest::material_name, "material_later"),
                            Field(&MaterialGenerationRequest::generator_name, "material_gen2")));

    // The second generator arrives: the third request runs, the first keeps waiting.
    korvel_test::register_material_generator(ctx(), "material_gen2");
    ran = ctx().materials().process_pending_material_generations();
    ASSERT_TRUE(ran.ok()) << ran.error().name();
    ASSERT_EQ(ran->size(), 2u);
    EXPECT_EQ((*ran)[0].texture_name, "x1");
    // Reading the texels back shows that the late request really ran through the newly registered
    // generator, and was not merely removed from the list.
    EXPECT_TRUE(korvel_test::painted(ctx(), *(*ran)[0].texture, korvel_test::kFirstTexel,
                                     korvel_test::kFirstTexel));
    EXPECT_THAT(ctx().materials().pending_generations(),
                ElementsAre(Field(&MaterialGenerationRequest::material_name, "material_later")));
}

TEST_F(MaterialGeneratorTest, AFailedWaitingRequestIsDroppedAndTheOthersWaitOn) {
    add_pipeline(korvel_test::material_pipeline(kMaterialPipeline));
    ASSERT_TRUE(ctx().materials().ensure_material_set(kMaterialPipeline).ok());
    ctx().materials().defer_material_generation(
        paint_request({paint_pair("k1", "k2", 0, 1)}, 2, "material_later"));
    // Size 0 fails even though both pipelines exist, so this request is tried and cannot simply go
    // on waiting.
    ctx().materials().defer_material_generation(paint_request({paint_pair("f1", "f2", 0, 1)}, 0));
    ctx().materials().defer_material_generation(paint_request({paint_pair("r1", "r2", 0, 1)}, 2));
    auto ran = ctx().materials().process_pending_material_generations();
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.error(), util::Error::text("Image size 0x0x1 has no texels"));
    // The failed request is gone, so it cannot fail again on each later pass. The runnable one
    // behind it is still queued, because the pass ended at the error.
    EXPECT_THAT(ctx().materials().pending_generations(),
                ElementsAre(Field(&MaterialGenerationRequest::material_name, "material_later"),
                            Field(&MaterialGenerationRequest::params,
                                  ElementsAre(Field(&MaterialTexturePair::first_name, "r1")))));
    // The default texture in slot 0 confirms that "r1" was not painted during the failing pass.
    EXPECT_EQ(slot(kMaterialPipeline, 0), ctx().default_texture());

    // The next pass takes up the request that was held back: its pair gives two textures, and the
    // one without a material pipeline remains.
    ran = ctx().materials().process_pending_material_generations();
    ASSERT_TRUE(ran.ok()) << ran.error().name();
    EXPECT_EQ(ran->size(), 2u);
    EXPECT_EQ(ctx().materials().pending_generations().size(), 1u);
}

}  // namespace
}  // namespace core::vulkan
