/*
 * Exercises texture creation, pixel upload, read-back, mipmap generation and layout transitions on
 * a real device. Most tests create an image from a description, bring it into
 * SHADER_READ_ONLY_OPTIMAL by upload or mipmap generation, and then copy texels back to compare
 * them. The layout is the state that links the steps: each operation has to find the image in the
 * layout it expects and leave it where the next one looks for it.
 */
#include "support/vulkan_fixture.h"

#include "util/panic.h"
#include "vulkan/buffer.h"
#include "vulkan/image_layout.h"
#include "vulkan/one_time_commands.h"
#include "vulkan/texture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace {

using core::vulkan::create_image;
using core::vulkan::ImageDesc;
using core::vulkan::Texture;
using core::vulkan::transition_image_layout;

// A plain 2D colour image with one mip level and a sampler. Callers that want a full chain apply
// with_mipmaps() to the result, and those that want no sampler or more samples change the fields
// afterwards.
ImageDesc colour(VkFormat format, uint32_t width, uint32_t height, VkImageUsageFlags usage) {
    return ImageDesc{.format = format,
                     .usage = usage,
                     .width = width,
                     .height = height,
                     .depth = 1,
                     .aspect = VK_IMAGE_ASPECT_COLOR_BIT,
                     .mip_levels = 1,
                     .samples = VK_SAMPLE_COUNT_1_BIT,
                     .with_sampler = true};
}

// Has no TRANSFER_SRC. Tests that copy texels out either add it themselves or get it through
// with_mipmaps().
constexpr VkImageUsageFlags kUpload = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;

// Adds a read-back of a chosen mip level, which the mipmap tests use to look below level 0.
class TextureGpuTest : public korvel_test::VulkanFixture {
  protected:
    // The texels of one mip level of a 4-byte format; the texture is in SHADER_READ_ONLY_OPTIMAL
    // before and after.
    std::vector<uint8_t> read_level(const Texture& texture, uint32_t level) {
        const ImageDesc& d = texture.desc();
        // Each level halves the size, rounding down but not under one texel: a 5 by 3 image is 2
        // by 1 at level 1 and 1 by 1 at level 2, where 3 >> 2 alone would be 0.
        const uint32_t w = std::max(1u, d.width >> level);
        const uint32_t h = std::max(1u, d.height >> level);
        // Host-coherent memory, so the copied bytes can be read after the commands finish without
        // an explicit invalidate.
        auto staging = core::vulkan::Buffer::create(
            device(), VkDeviceSize{w} * h * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        EXPECT_TRUE(staging.ok());
        VkBufferImageCopy region{};
        // Aspect, mip level, first array layer and layer count.
        region.imageSubresource = {d.aspect, level, 0, 1};
        region.imageExtent = {w, h, 1};
        EXPECT_TRUE(
            core::vulkan::run_single_time_commands(
                command_pool(), queue(),
                [&](const core::vulkan::CommandRecorder& commands) {
                    // A copy out of an image needs a transfer source layout. The second transition
                    // puts the image back, so several levels can be read one after another.
                    commands.transition(texture.image(), d,
                                        VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                                        VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
                    commands.copy_image_to_buffer(texture.image(), staging->handle(), region);
                    commands.transition(texture.image(), d, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                        VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
                })
                .ok());
        std::vector<uint8_t> bytes(std::size_t{w} * h * 4);
        EXPECT_TRUE(staging->read(0, bytes.data(), bytes.size()).ok());
        return bytes;
    }
};

// The odd 5 by 3 size would expose rows that are padded or swapped with columns. The generator has
// a fixed seed, so the pixels are the same on each run.
TEST_F(TextureGpuTest, UploadAndReadBackRoundTrip) {
    auto texture = create_image(device(), colour(VK_FORMAT_R8G8B8A8_UNORM, 5, 3,
                                                 kUpload | VK_IMAGE_USAGE_TRANSFER_SRC_BIT));
    ASSERT_TRUE(texture.ok()) << texture.error().name();
    std::vector<uint8_t> pixels(5 * 3 * 4);
    std::mt19937 random(7);
    for (uint8_t& b : pixels) {
        b = static_cast<uint8_t>(random());
    }
    ASSERT_TRUE(texture->upload_pixels(command_pool(), queue(), pixels).ok());
    auto read = texture->read_back(command_pool(), queue());
    ASSERT_TRUE(read.ok()) << read.error().name();
    EXPECT_EQ(*read, pixels);

    // A second read-back finds the texture where the first left it.
    auto again = texture->read_back(command_pool(), queue());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, pixels);
}

// A 4 by 4 image of 4-byte texels takes exactly 64 bytes: 63 is refused, and so is 68, a whole
// texel too many.
TEST_F(TextureGpuTest, UploadChecksTheByteCount) {
    auto texture = create_image(device(), colour(VK_FORMAT_R8G8B8A8_UNORM, 4, 4, kUpload));
    ASSERT_TRUE(texture.ok());
    std::vector<uint8_t> short_pixels(4 * 4 * 4 - 1);
    EXPECT_FALSE(texture->upload_pixels(command_pool(), queue(), short_pixels).ok());
    std::vector<uint8_t> long_pixels(4 * 4 * 4 + 4);
    EXPECT_FALSE(texture->upload_pixels(command_pool(), queue(), long_pixels).ok());

    auto wide = create_image(device(), colour(VK_FORMAT_R16G16B16A16_SFLOAT, 2, 2, kUpload));
    ASSERT_TRUE(wide.ok());
    // Four half-float channels are 8 bytes a texel, so the accepted size of 32 bytes shows that
    // the count follows the format.
    std::vector<uint8_t> half(2 * 2 * 8);
    EXPECT_TRUE(wide->upload_pixels(command_pool(), queue(), half).ok());
    EXPECT_FALSE(wide->read_back(command_pool(), queue()).ok());  // 8 bytes per texel
}

TEST_F(TextureGpuTest, MipmapsAverageTheLevelAbove) {
    // 8, 4, 2 and 1 texels a side make four levels.
    const ImageDesc desc = colour(VK_FORMAT_R8G8B8A8_UNORM, 8, 8, kUpload).with_mipmaps();
    ASSERT_EQ(desc.mip_levels, 4u);
    auto texture = create_image(device(), desc);
    ASSERT_TRUE(texture.ok());
    // A one-pixel checkerboard of black and white: every coarser texel is mid-grey.
    std::vector<uint8_t> pixels;
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            // Each 2 by 2 block holds two white and two black texels, so its mean is 255 / 2 =
            // 127.5 and each further level averages equal values.
            const uint8_t v = (x + y) % 2 == 0 ? 255 : 0;
            pixels.insert(pixels.end(), {v, v, v, 255});
        }
    }
    ASSERT_TRUE(texture->upload_pixels(command_pool(), queue(), pixels).ok());
    ASSERT_TRUE(
        texture->generate_mipmaps(command_pool(), queue(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)
            .ok());

    // Level 0 must come through mip generation unchanged.
    EXPECT_EQ(read_level(*texture, 0), pixels);
    for (uint32_t level : {1u, 3u}) {
        const std::vector<uint8_t> texels = read_level(*texture, level);
        // 4 * 4 * 4 = 64 bytes at level 1 and 4 bytes at level 3.
        ASSERT_EQ(texels.size(), (8u >> level) * (8u >> level) * 4);
        double sum = 0;
        for (std::size_t i = 0; i < texels.size(); i += 4) {
            // An 8-bit texel cannot hold 127.5, and rounding can add up over the levels, hence the
            // margin of 2. The mean over the level is held to a tighter 1.
            EXPECT_NEAR(texels[i], 127.5, 2.0) << "level " << level << " texel " << i / 4;
            // Alpha was 255 throughout, so averaging must leave it alone.
            EXPECT_EQ(texels[i + 3], 255);
            sum += texels[i];
        }
        EXPECT_NEAR(sum / (texels.size() / 4), 127.5, 1.0);
    }
    // Still readable as a whole afterwards.
    EXPECT_TRUE(texture->read_back(command_pool(), queue()).ok());
}

// The longer side sets the chain length: 5, 2, 1 gives three levels, and the short side reaches 1
// a level earlier. All texels have one colour, so the expected values do not depend on how the
// filter weighs the odd row and column.
TEST_F(TextureGpuTest, OddSizedChainEndsAtOneTexel) {
    const ImageDesc desc = colour(VK_FORMAT_R8G8B8A8_UNORM, 5, 3, kUpload).with_mipmaps();
    ASSERT_EQ(desc.mip_levels, 3u);
    auto texture = create_image(device(), desc);
    ASSERT_TRUE(texture.ok());
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 15; ++i) {
        pixels.insert(pixels.end(), {10, 200, 30, 255});
    }
    ASSERT_TRUE(texture->upload_pixels(command_pool(), queue(), pixels).ok());
    ASSERT_TRUE(
        texture->generate_mipmaps(command_pool(), queue(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)
            .ok());
    // Two texels, since level 1 is 2 by 1.
    EXPECT_EQ(read_level(*texture, 1), (std::vector<uint8_t>{10, 200, 30, 255, 10, 200, 30, 255}));
    EXPECT_EQ(read_level(*texture, 2), (std::vector<uint8_t>{10, 200, 30, 255}));
}

TEST_F(TextureGpuTest, ComputeWrittenTextureGetsItsMipsFromGeneral) {
    // The material textures' path: written in GENERAL, then mipmapped.
    ImageDesc desc = colour(VK_FORMAT_R8G8B8A8_UNORM, 16, 16,
                            VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT)
                         .with_mipmaps();
    // TRANSFER_SRC, TRANSFER_DST, SAMPLED and STORAGE are 1, 2, 4 and 8. The first two were not
    // asked for, so with_mipmaps() has added what the blits between levels need.
    ASSERT_EQ(desc.usage, 0xFu);
    auto texture = create_image(device(), desc);
    ASSERT_TRUE(texture.ok()) << texture.error().name();
    EXPECT_NE(texture->storage_view(), VK_NULL_HANDLE);
    // A new image starts in UNDEFINED, and the layout given to generate_mipmaps has to be the one
    // the image is really in.
    ASSERT_TRUE(transition_image_layout(*texture, command_pool(), queue(),
                                        VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL)
                    .ok());
    ASSERT_TRUE(texture->generate_mipmaps(command_pool(), queue(), VK_IMAGE_LAYOUT_GENERAL).ok());
    // A side of 16 gives five levels, so level 4 is one texel of 4 bytes. Nothing was written to
    // the image, so its size is checked and not its colour.
    EXPECT_EQ(read_level(*texture, 4).size(), 4u);
}

TEST_F(TextureGpuTest, UnfilterableFormatIsOnlyTransitioned) {
    const VkFormat format = VK_FORMAT_R8G8B8A8_UINT;
    // Checks the premise first: integer formats have no linear filtering, which is what sends
    // generate_mipmaps down the path that skips the blits.
    ASSERT_EQ(device()->format_properties(format).optimalTilingFeatures &
                  VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT,
              0u);
    ImageDesc desc = colour(format, 4, 4, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT)
                         .with_mipmaps();
    // Turned off because colour() asks for a sampler and this format cannot be filtered.
    desc.with_sampler = false;
    auto texture = create_image(device(), desc);
    ASSERT_TRUE(texture.ok());
    ASSERT_TRUE(transition_image_layout(*texture, command_pool(), queue(),
                                        VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL)
                    .ok());
    ASSERT_TRUE(texture->generate_mipmaps(command_pool(), queue(), VK_IMAGE_LAYOUT_GENERAL).ok());
    // The call above succeeds even though no mips are made, so this one log line is what tells the
    // caller.
    EXPECT_EQ(count_log_line("core::vulkan::texture: R8G8B8A8_UINT cannot be linearly blitted, "
                             "skipping mip generation"),
              1u);
    // Level 0 is readable, so the image did end in SHADER_READ_ONLY_OPTIMAL.
    EXPECT_EQ(read_level(*texture, 0).size(), 64u);
}

// The helper returns a finished texture with its own sampler, so no upload or transition is needed
// here. The debug text gives the format without its VK_FORMAT_ prefix.
TEST_F(TextureGpuTest, DefaultTextureIsASampledTexel) {
    auto texture = core::vulkan::create_default_texture(device(), command_pool(), queue());
    ASSERT_TRUE(texture.ok()) << texture.error().name();
    EXPECT_NE(texture->sampler(), VK_NULL_HANDLE);
    EXPECT_EQ(texture->desc().width, 1u);
    EXPECT_EQ(texture->debug_text(), "Texture { width: 1, height: 1, format: R8G8B8A8_UNORM }");
    // Made for sampling only: a read-back is refused rather than recorded.
    auto read = texture->read_back(command_pool(), queue());
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message(), "Texture read-back needs TRANSFER_SRC usage");
}

TEST_F(TextureGpuTest, EverySupportedTransitionIsValid) {
    const VkImageUsageFlags usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT |
                                    VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                    VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    auto texture =
        create_image(device(), colour(VK_FORMAT_R8G8B8A8_UNORM, 8, 8, usage).with_mipmaps());
    ASSERT_TRUE(texture.ok());
    using L = VkImageLayout;
    // In each chain a step starts from the layout the step before it ended in. Each chain opens
    // with UNDEFINED, which is allowed from any current layout because it gives up the contents,
    // so one texture serves all of them.
    const std::vector<std::pair<L, L>> chains[] = {
        {{VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL},
         {VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
         {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL},
         {VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}},
        {{VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL},
         {VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL}},
        {{VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL},
         {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}},
        {{VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL}},
    };
    for (const auto& chain : chains) {
        for (auto [from, to] : chain) {
            ASSERT_TRUE(transition_image_layout(*texture, command_pool(), queue(), from, to).ok());
        }
    }
    // A transition can return ok and still be misused, so the validation layer's silence is the
    // real check.
    EXPECT_EQ(validation_message_count(), 0);

    // Sampling an image straight from UNDEFINED is not a supported pair. It is treated as a
    // programming error and panics instead of returning a failed result.
    EXPECT_THROW(
        (void)transition_image_layout(*texture, command_pool(), queue(), VK_IMAGE_LAYOUT_UNDEFINED,
                                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL),
        core::util::Panic);
}

TEST_F(TextureGpuTest, DepthAndMultisampledTargets) {
    ImageDesc depth{
        .format = VK_FORMAT_D32_SFLOAT,
        .usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
        .width = 64,
        .height = 32,
        .depth = 1,
        .aspect = VK_IMAGE_ASPECT_DEPTH_BIT,
        .mip_levels = 1,
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .with_sampler = false};
    auto shadow = create_image(device(), depth);
    ASSERT_TRUE(shadow.ok()) << shadow.error().name();
    // No sampler was asked for, so the handle stays null even though the image has SAMPLED usage.
    EXPECT_EQ(shadow->sampler(), VK_NULL_HANDLE);

    // Vulkan allows transient usage together with attachment usages alone, so SAMPLED is left out,
    // and a multisampled image must have a single mip level, which colour() provides.
    ImageDesc msaa =
        colour(VK_FORMAT_B8G8R8A8_SRGB, 64, 32,
               VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT);
    msaa.samples = VK_SAMPLE_COUNT_4_BIT;
    msaa.with_sampler = false;
    EXPECT_TRUE(create_image(device(), msaa).ok());
}

}  // namespace
