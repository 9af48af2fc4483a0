// Offscreen renders on a real context: image size and file contents, what is drawn and what
// is skipped, texture lookup by name, and failures.

#include "support/context_fixture.h"
#include "support/log_capture.h"
#include "support/offscreen_test_scene.h"
#include "support/poison_lock.h"

#include <stb_image.h>

#include "engine/offscreen_description.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "vulkan/offscreen_scene.h"
#include "vulkan/pipeline_builder.h"
#include "vulkan/procedural_texture.h"
#include "vulkan/vulkan_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using core::engine::Scene;
using core::vulkan::OffscreenSave;
using core::vulkan::Texture;
using korvel_test::add_quad;
using korvel_test::kThreeSetPipeline;
using korvel_test::kTintPipeline;
using korvel_test::quad_scene;
using korvel_test::TintBlock;
using Pixels = std::vector<std::uint8_t>;
using Rgba = std::array<std::uint8_t, 4>;

// The log target the captures below listen to; lines about procedural textures are looked for
// under it.
constexpr const char* kTarget = "core::vulkan::vulkan_context";
// x, y, width and height. A render with it gives 16 × 16 pixels, 1024 bytes of RGBA.
constexpr std::array<float, 4> kSmall = {0.0f, 0.0f, 16.0f, 16.0f};

// Repeats one RGBA colour `count` times, four bytes each. The tests also use it to make blocks
// that are too short on purpose.
core::util::SharedBytes solid_pixels(Rgba colour, std::size_t count) {
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    for (std::size_t i = 0; i < count; ++i) {
        bytes->insert(bytes->end(), colour.begin(), colour.end());
    }
    return bytes;
}

// Four pixels for a 2 × 2 image of a single colour, so the result does not depend on where or how
// the texture is sampled. Registering a name again replaces its pixels for contexts that have not
// made the texture yet.
void register_solid(const std::string& name, Rgba colour) {
    core::vulkan::register_procedural_texture(name, solid_pixels(colour, 4), 2, 2,
                                              VK_FORMAT_R8G8B8A8_UNORM);
}

// How many pixels of an RGBA block differ from `colour` by more than one step in a channel.
std::size_t pixels_unlike(const Pixels& rgba, Rgba colour) {
    std::size_t differing = 0;
    // A pixel counts once however many of its channels differ, hence the break. An empty block
    // gives 0, the same as a perfect match, which is why render_pixels reports a failed render
    // itself.
    for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
        for (std::size_t c = 0; c < 4; ++c) {
            if (std::abs(int{rgba[i + c]} - int{colour[c]}) > 1) {
                ++differing;
                break;
            }
        }
    }
    return differing;
}

class OffscreenRenderTest : public korvel_test::ContextFixture {
  protected:
    void SetUp() override {
        ContextFixture::SetUp();
        // Without a fixture that came up there is nothing to make a context from, and a fatal
        // failure in the base SetUp does not stop this function by itself.
        if (HasFatalFailure()) {
            return;
        }
        make_context();
        dir_ = core::platform::temp_dir() /
               ("korvel_offscreen_" + std::to_string(core::platform::process_id()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // The error_code overload does not throw for a file that cannot be removed, so the base
        // TearDown still runs.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        ContextFixture::TearDown();
    }

    // Turns the scene into the renderer's own description and draws it with the fixture's current
    // context. Errors are handed back unchecked, so the failure tests can use it as well as the
    // drawing ones.
    core::util::Result<Texture> render(const Scene& scene,
                                       const std::array<float, 4>& viewport = kSmall,
                                       const std::optional<OffscreenSave>& save = std::nullopt) {
        return ctx().render_offscreen(core::engine::offscreen_description(scene), viewport, save);
    }

    // Copies the texture back to the CPU through the context's graphics queue. A failed copy is
    // recorded as a test failure and gives an empty vector, so callers that index into the pixels
    // check the size first.
    Pixels read(const Texture& texture) {
        auto pixels = texture.read_back(*ctx().graphics_command_pool(), ctx().gpu().graphics);
        EXPECT_TRUE(pixels.ok()) << pixels.error().name();
        return pixels.ok() ? std::move(pixels).value() : Pixels{};
    }

    // Renders and reads the image back; empty when the render failed.
    Pixels render_pixels(const Scene& scene) {
        auto texture = render(scene);
        EXPECT_TRUE(texture.ok()) << texture.error().name();
        return texture.ok() ? read(*texture) : Pixels{};
    }

    // A size that cannot be read counts as 0.
    std::size_t cached_textures() { return ctx().procedural_textures().size().value_or(0); }

    std::filesystem::path dir_;
};

TEST_F(OffscreenRenderTest, SavedImageHasTheTruncatedViewportSizeAndTheDrawnPixels) {
    Scene scene = quad_scene();
    // Red follows u, green follows v, blue and alpha are flat.
    add_quad(scene, TintBlock{{0.0f, 0.0f, 0.5f, 0.5f}, {1.0f, 1.0f, 0.0f, 0.0f}});
    for (const bool drop_alpha : {false, true}) {
        SCOPED_TRACE(drop_alpha ? "RGB" : "RGBA");
        const std::filesystem::path path = dir_ / (drop_alpha ? "rgb.png" : "rgba.png");
        // 64.7 × 32.2 is cut down to 64 × 32; rounding to nearest would give 65 × 32, so the width
        // tells the two apart.
        auto texture = render(scene, {0.0f, 0.0f, 64.7f, 32.2f}, OffscreenSave{path, drop_alpha});
        ASSERT_TRUE(texture.ok()) << texture.error().name();
        EXPECT_EQ(texture->desc().width, 64u);
        EXPECT_EQ(texture->desc().height, 32u);
        // The name with ".partial" added must be gone once the save has succeeded.
        EXPECT_FALSE(std::filesystem::exists(path.string() + ".partial"));

        int width = 0;
        int height = 0;
        int channels = 0;
        stbi_uc* loaded = stbi_load(path.string().c_str(), &width, &height, &channels, 0);
        ASSERT_NE(loaded, nullptr) << stbi_failure_reason();
        // The pixels are copied out first, so stb's buffer can be freed before the assertions,
        // which may leave the function early.
        const Pixels file(loaded, loaded + std::size_t(width) * height * channels);
        stbi_image_free(loaded);
        EXPECT_EQ(width, 64);
        EXPECT_EQ(height, 32);
        ASSERT_EQ(channels, drop_alpha ? 3 : 4);

        // Row 0 is the top edge (v near 0), column 0 the left one (u near 0). The quad spans
        // the viewport as given, a fraction of a pixel beyond the image.
        const std::array<std::pair<int, int>, 5> samples = {
            {{0, 0}, {63, 0}, {0, 31}, {63, 31}, {20, 10}}};
        for (const auto& [x, y] : samples) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            // Rows are tightly packed from the top. Pixel (20, 10) starts at (10 × 64 + 20) × 4 =
            // 2640 in the RGBA file and at 1980 in the RGB one.
            const std::uint8_t* at = file.data() + (std::size_t(y) * width + x) * channels;
            // Sampled at the pixel centre and divided by the untruncated width: x = 63 gives 63.5
            // / 64.7 × 255, about 250. A quad squeezed into 64 pixels would give 253, outside the
            // tolerance of 2.
            EXPECT_NEAR(at[0], (x + 0.5) / 64.7 * 255.0, 2.0);
            EXPECT_NEAR(at[1], (y + 0.5) / 32.2 * 255.0, 2.0);
            // 0.5 × 255 is 127.5, which may be stored as 127 or 128.
            EXPECT_NEAR(at[2], 128, 1);
            if (!drop_alpha) {
                EXPECT_NEAR(at[3], 128, 1);
            }
        }
    }
}

TEST_F(OffscreenRenderTest, EntitiesThatCannotBeDrawnLeaveTheImageTransparent) {
    Scene scene = quad_scene();
    // Opaque white, so any of these quads that did get drawn would change the transparent image.
    const TintBlock white{{1.0f, 1.0f, 1.0f, 1.0f}, {}};
    const std::uint64_t hidden = add_quad(scene, white);
    scene.find_entity(hidden)->visible = false;
    add_quad(scene, white, std::nullopt, "no_such_pipeline");
    add_quad(scene, white, std::nullopt, kTintPipeline, "no_such_mesh");
    // This mesh is found by name but has no vertices, unlike "no_such_mesh", which is not in the
    // scene at all. Both must be skipped without failing the render.
    scene.add_mesh(core::engine::Mesh::empty("empty_mesh", sizeof(korvel_test::QuadVertex)));
    add_quad(scene, white, std::nullopt, kTintPipeline, "empty_mesh");

    const Pixels pixels = render_pixels(scene);
    // Checked first because an empty result would also count zero differing pixels.
    ASSERT_EQ(pixels.size(), 16u * 16u * 4u);
    EXPECT_EQ(pixels_unlike(pixels, {0, 0, 0, 0}), 0u);
}

TEST_F(OffscreenRenderTest, ProceduralTextureIsMadeOncePerContextAndSharedByItsUsers) {
    const std::string name = "offscreen_test_green";
    register_solid(name, {0, 200, 0, 255});
    Scene scene = quad_scene();
    // The zero tint adds nothing to the texture, so the image shows the registered colour
    // unchanged.
    add_quad(scene, TintBlock{}, name);
    add_quad(scene, TintBlock{}, name);  // a second user in the same render
    korvel_test::TargetLogCapture log(kTarget);
    const std::string created = "Procedural texture " + name + " created (2x2)";
    // Counts lines equal to the whole message, so each creation adds exactly one and other output
    // under the target is ignored.
    auto created_lines = [&] {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l == created; });
    };

    EXPECT_EQ(pixels_unlike(render_pixels(scene), {0, 200, 0, 255}), 0u);
    // The render has already made the texture, so this returns the cached one. Holding the pointer
    // lets the later call be compared by identity.
    std::shared_ptr<Texture> cached = ctx().procedural_textures().create(name);
    ASSERT_NE(cached, nullptr);

    // Two render objects of the context naming the texture use the cached one.
    auto pipeline =
        core::vulkan::build_pipeline(ctx().build_context(), korvel_test::tint_pipeline());
    ASSERT_TRUE(pipeline.ok()) << pipeline.error().name();
    // The render objects look their pipeline up by name in the context, so it is installed before
    // they are created.
    ctx().pipelines().install(kTintPipeline, std::move(pipeline).value());
    for (const std::uint64_t id : {1u, 2u}) {
        core::vulkan::RenderObjectDesc desc;
        desc.id = id;
        desc.pipeline = kTintPipeline;
        desc.vertices = scene.meshes.at(korvel_test::kQuadMesh).vertices;
        desc.vertex_count = 4;
        desc.instance_count = 1;
        desc.uniforms = std::vector<std::uint8_t>(96, 0);
        desc.texture_name = name;
        desc.casts_shadow = false;
        auto made = ctx().render_objects().create_render_object(desc);
        ASSERT_TRUE(made.ok()) << made.error().name();
    }
    // Two quads in one render, a direct request and two render objects have asked for the name by
    // now, and it was created once.
    EXPECT_EQ(created_lines(), 1);
    EXPECT_EQ(cached_textures(), 1u);
    EXPECT_EQ(ctx().procedural_textures().create(name), cached);

    // New pixels under the name reach only contexts that have not made the texture yet.
    register_solid(name, {200, 0, 0, 255});
    EXPECT_EQ(pixels_unlike(render_pixels(scene), {0, 200, 0, 255}), 0u);
    EXPECT_EQ(created_lines(), 1);

    // Lets go of the old context's texture before make_context replaces that context. The new one
    // starts with an empty cache, so it reads the pixels registered last and logs a second
    // creation.
    cached.reset();
    make_context();
    EXPECT_EQ(cached_textures(), 0u);
    EXPECT_EQ(pixels_unlike(render_pixels(scene), {200, 0, 0, 255}), 0u);
    EXPECT_EQ(created_lines(), 2);
}

// A procedural texture is a lookup table: read at level 0, a texel centre gives that texel,
// however far apart neighbouring pixels read. Anisotropic filtering would blend in texels
// along the pixel's footprint (and cost the noise scenes many times over on a CPU driver).
TEST_F(OffscreenRenderTest, ProceduralTexturesReadAtTexelCentresGiveTheirTexels) {
    const std::string name = "offscreen_test_lookup";
    constexpr int kSize = 16;
    auto table = std::make_shared<std::vector<std::uint8_t>>();
    for (int i = 0; i < kSize * kSize; ++i) {
        // 97 is odd, so the 256 texels get 256 different values: 31, 128, 225, 66 and so on.
        // Neighbours in a row differ by at least 97 and in a column by at least 16, so blending
        // shows up well beyond the tolerance of 1. Green is the inverse of red as a second check.
        const auto value = static_cast<std::uint8_t>((i * 97 + 31) % 256);
        table->insert(table->end(), {value, static_cast<std::uint8_t>(255 - value), 0, 255});
    }
    core::vulkan::register_procedural_texture(name, table, kSize, kSize, VK_FORMAT_R8G8B8A8_UNORM);
    Scene scene = quad_scene();
    // Set 1 is declared here to match what these shaders read: the uniform block at binding 0 and
    // the texture at binding 1.
    scene.add_pipeline(
        korvel_test::quad_pipeline("offscreen_lookup", embedded::test_shaders::offscreen_tint_vert,
                                   embedded::test_shaders::offscreen_lookup_frag)
            .with_set_layout(
                1, {korvel_test::layout_binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER),
                    korvel_test::layout_binding(1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER)}));
    add_quad(scene, TintBlock{}, name, "offscreen_lookup");
    const Pixels rgba = render_pixels(scene);
    ASSERT_EQ(rgba.size(), std::size_t{16 * 16 * 4});
    std::size_t wrong = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Pixel (3, 2) is expected to read column 3 × 7 % 16 = 5 of row 2 × 13 % 16 = 10,
            // which is texel 165 with red 164. As 7 and 13 share no factor with 16, the 256 pixels
            // cover each texel once, and adjacent pixels read texels far apart.
            const int texel = (y * 13 % kSize) * kSize + (x * 7 % kSize);
            const std::uint8_t* at = rgba.data() + (std::size_t(y) * 16 + x) * 4;
            // The comparison adds 0 or 1, so a pixel with both channels off counts once.
            wrong += std::abs(int{at[0]} - int{(*table)[texel * 4]}) > 1 ||
                     std::abs(int{at[1]} - int{(*table)[texel * 4 + 1]}) > 1;
        }
    }
    EXPECT_EQ(wrong, 0u) << "of 256 pixels";
}

TEST_F(OffscreenRenderTest, ProceduralTextureThatCannotBeMadeIsNotCachedSoALaterRequestRetries) {
    const std::string name = "offscreen_test_retry";
    korvel_test::TargetLogCapture log(kTarget);
    struct Case {
        const char* what;
        core::util::SharedBytes pixels;
        std::uint32_t width;
    };
    // A 2 × 2 RGBA image needs 16 bytes, and three pixels give only 12. The last case has enough
    // pixels but zero width. They share one name, so each registration takes the place of the one
    // before.
    const Case bad[] = {
        {"pixels missing", nullptr, 2},
        {"too few pixels", solid_pixels({1, 2, 3, 4}, 3), 2},
        {"no texels", solid_pixels({1, 2, 3, 4}, 4), 0},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.what);
        core::vulkan::register_procedural_texture(name, c.pixels, c.width, 2,
                                                  VK_FORMAT_R8G8B8A8_UNORM);
        EXPECT_EQ(ctx().procedural_textures().create(name), nullptr);
        EXPECT_EQ(cached_textures(), 0u);
    }
    EXPECT_TRUE(log.contains("Failed to create procedural texture " + name + ": "));

    // The same name now gets valid pixels. Had a failure been remembered, this request would still
    // return null.
    register_solid(name, {5, 6, 7, 8});
    EXPECT_NE(ctx().procedural_textures().create(name), nullptr);
    EXPECT_EQ(cached_textures(), 1u);

    // A poisoned cache hands out nothing, not even what it holds.
    korvel_test::poison(ctx().procedural_textures().cache_lock());
    EXPECT_EQ(ctx().procedural_textures().create(name), nullptr);
    EXPECT_EQ(ctx().procedural_textures().create("offscreen_test_green"), nullptr);
}

TEST_F(OffscreenRenderTest, TextureNamesResolveToTheSceneThenTheRegistryThenTheDefault) {
    const std::string shadowed = "offscreen_test_shadowed";
    register_solid(shadowed, {200, 0, 0, 255});
    // A scene texture without a sampler is drawn with the default texture's.
    auto own = core::vulkan::create_image(
        ctx().device(),
        {VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, 1,
         1, 1, VK_IMAGE_ASPECT_COLOR_BIT, 1, VK_SAMPLE_COUNT_1_BIT, false});
    ASSERT_TRUE(own.ok()) << own.error().name();
    ASSERT_TRUE(own->upload_pixels(*ctx().graphics_command_pool(), ctx().gpu().graphics,
                                   std::vector<std::uint8_t>{0, 0, 255, 255})
                    .ok());
    // Shared, because the scene of each pass refers to the same texture.
    auto own_texture = std::make_shared<Texture>(std::move(own).value());

    struct Case {
        const char* what;
        std::string texture;
        Rgba expected;
    };
    const Case cases[] = {
        {"scene texture before a registered one", shadowed, {0, 0, 255, 255}},
        {"neither: the transparent default adds nothing",
         "offscreen_test_missing",
         {64, 128, 191, 255}},
    };
    korvel_test::TargetLogCapture log(kTarget);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene = quad_scene();
        scene.textures[shadowed] = own_texture;
        // The scene texture is drawn with zero tint, so only its blue is seen. The missing name
        // gets a tint of 0.25, 0.5, 0.75, which becomes 64, 128, 191 when nothing is added to it.
        const bool tinted = c.texture != shadowed;
        add_quad(
            scene,
            TintBlock{tinted ? std::array{0.25f, 0.5f, 0.75f, 1.0f} : std::array<float, 4>{}, {}},
            c.texture);
        EXPECT_EQ(pixels_unlike(render_pixels(scene), c.expected), 0u);
    }
    // The shadowed name is registered too, so an empty cache shows that the scene's texture was
    // taken without even making the registered one.
    EXPECT_EQ(cached_textures(), 0u);
    EXPECT_FALSE(log.contains("Procedural texture"));
}

TEST_F(OffscreenRenderTest, DrawablesFollowEntityOrderAndThreeSetPipelinesShareOneMaterialSet) {
    Scene scene = quad_scene();
    const TintBlock quarter{{0.25f, 0.0f, 0.0f, 0.25f}, {}};
    add_quad(scene, quarter, std::nullopt, kThreeSetPipeline);
    // A different pipeline between two equal ones: sorting or grouping by pipeline would move it
    // and change the order checked below.
    add_quad(scene, TintBlock{}, std::nullopt, kTintPipeline);
    add_quad(scene, quarter, std::nullopt, kThreeSetPipeline);

    // Built directly rather than through render, so that the drawables and the set count can be
    // inspected without drawing.
    auto built = core::vulkan::OffscreenScene::create(
        ctx().device(), core::engine::offscreen_description(scene), kSmall,
        ctx().frame_set_layout(), ctx().default_texture(), {});
    ASSERT_TRUE(built.ok()) << built.error().name();
    std::vector<std::string> order;
    for (const auto& drawable : built->drawables()) {
        order.push_back(drawable.pipeline_name);
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{kThreeSetPipeline, kTintPipeline, kThreeSetPipeline}));
    // Two drawables use the three-set pipeline, yet one material set serves both.
    EXPECT_EQ(built->material_set_count(), 1u);

    // Drawn for real: the validation layer checks every set the shaders read. Both
    // three-set quads add their tint (no blending: the last one wins).
    EXPECT_EQ(pixels_unlike(render_pixels(scene), {64, 0, 0, 64}), 0u);
}

TEST_F(OffscreenRenderTest, FailuresAreReturnedWithoutLeavingFiles) {
    Scene scene = quad_scene();
    add_quad(scene, TintBlock{{1.0f, 1.0f, 1.0f, 1.0f}, {}});
    struct Case {
        const char* what;
        std::array<float, 4> viewport;
        std::optional<OffscreenSave> save;
    };
    // The first three fail on the viewport and ask for no file. The last two have a valid size, so
    // only the save can fail, and the render must then return an error although the drawing itself
    // was possible.
    const Case cases[] = {
        {"no area", {0.0f, 0.0f, 0.0f, 16.0f}, std::nullopt},
        {"not a number", {0.0f, 0.0f, std::nanf(""), 16.0f}, std::nullopt},
        {"larger than the device allows", {0.0f, 0.0f, 1e9f, 16.0f}, std::nullopt},
        {"folder missing", kSmall, OffscreenSave{dir_ / "missing" / "shot.png", false}},
        {"no image format for the name", kSmall, OffscreenSave{dir_ / "shot.xyz", true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto texture = render(scene, c.viewport, c.save);
        EXPECT_FALSE(texture.ok());
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
    // The context draws on afterwards.
    EXPECT_EQ(pixels_unlike(render_pixels(scene), {255, 255, 255, 255}), 0u);
}

}  // namespace
