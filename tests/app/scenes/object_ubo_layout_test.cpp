// The object block records against the blocks the compiled scene shaders declare: every member
// at the byte offset and with the size the C++ record gives it.

#include "support/spirv_blocks.h"

#include "embedded/app_assets.h"
#include "scenes/object_params.h"
#include "vulkan/vulkan_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

using drelvane::InteractionUniforms;
using drelvane::ObjectParams;
using drelvane::ObjectUBO;
using korvel_test::SpirvBlock;

// One expected block member, in bytes from the start of the block. Its place in the list matters
// as well, because expect_layout pairs members by index.
struct Member {
    std::string name;
    std::size_t offset;
    std::size_t size;
};

// The shader block is flat while the C++ records nest, so the offset of an inner field is the sum
// of the offsets of the records around it plus its own.
constexpr std::size_t kParams = offsetof(ObjectUBO, params);
constexpr std::size_t kInteraction = kParams + offsetof(ObjectParams, interaction);

// The scene form of the block, member by member, as the records lay it out.
const std::vector<Member> kSceneBlock = {
    {"model", offsetof(ObjectUBO, model), sizeof(ObjectUBO::model)},
    {"dim", kParams + offsetof(ObjectParams, dim), sizeof(ObjectParams::dim)},
    {"event", kInteraction + offsetof(InteractionUniforms, event),
     sizeof(InteractionUniforms::event)},
    {"touch", kInteraction + offsetof(InteractionUniforms, touch),
     sizeof(InteractionUniforms::touch)},
    {"ripples", kInteraction + offsetof(InteractionUniforms, ripples),
     sizeof(InteractionUniforms::ripples)},
    {"extra", kInteraction + offsetof(InteractionUniforms, extra),
     sizeof(InteractionUniforms::extra)},
    {"bg", kParams + offsetof(ObjectParams, bg), sizeof(ObjectParams::bg)},
};

// The renderer's frame block: two matrices and the light.
const std::vector<Member> kFrameBlock = {
    {"view", 0, 64}, {"proj", 64, 64}, {"light_dir_intensity", 128, 16}};

// How many leading members of the scene form each shader declares.
struct ShaderCase {
    std::string_view path;
    // Either 2, for model and dim alone, or 7, for the whole of kSceneBlock; the full form also
    // gets the ripples array checks.
    std::size_t object_members;
};
const std::vector<ShaderCase> kShaders = {
    {"app/shader/scene_quad.vert", 2},
    {"app/shader/yinyang.frag", 7},
    {"app/shader/plasma_ring.frag", 7},
    {"app/shader/love.frag", 7},
    {"app/shader/tiles.frag", 7},
    {"app/shader/warp.frag", 7},
    {"app/shader/kaleidoscope.frag", 7},
    {"app/shader/valley.frag", 7},
    {"app/shader/hex_grid.frag", 7},
    {"app/shader/papercut.frag", 7},
    {"app/shader/halo.frag", 7},
    {"app/shader/vines.frag", 7},
    {"app/shader/damask.frag", 7},
    {"app/shader/facets.frag", 7},
    {"app/shader/aurora.frag", 7},
    {"app/shader/snowfall.frag", 7},
    {"app/shader/nebula.frag", 7},
    {"app/shader/event_horizon.frag", 7},
    {"app/shader/meteor_shower.frag", 7},
    {"app/shader/fireworks.frag", 7},
    {"app/shader/fireflies_bg.frag", 7},
    {"app/shader/caustics.frag", 7},
    {"app/shader/ink.frag", 7},
    {"app/shader/jellyfish.frag", 7},
    {"app/shader/dusk_tide.frag", 7},
    {"app/shader/rain.frag", 7},
    {"app/shader/lava.frag", 7},
    {"app/shader/lava_lamp.frag", 7},
    {"app/shader/fire.frag", 7},
    {"app/shader/clouds.frag", 7},
    // The sprites read the short form: the model matrix and dim.
    {"app/shader/fireflies.vert", 2},
    {"app/shader/fireflies.frag", 2},
};

// Returns the first match as a pointer into the caller's vector, which must outlive it, or null
// when the module declares no such block.
const SpirvBlock* block_named(const std::vector<SpirvBlock>& blocks, const std::string& name) {
    for (const SpirvBlock& b : blocks) {
        if (b.name == name) {
            return &b;
        }
    }
    return nullptr;
}

// Checks the block against the first count entries of expected, so a short form passes as a prefix
// of the full one. count must not exceed expected.size().
void expect_layout(const SpirvBlock& block, const std::vector<Member>& expected,
                   std::size_t count) {
    ASSERT_EQ(block.members.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& got = block.members[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(got.name, expected[i].name);
        EXPECT_EQ(got.offset, expected[i].offset);
        EXPECT_EQ(got.size, expected[i].size);
        // A row-major matrix would have the same offset and size as a column-major one, so only
        // this check tells them apart.
        EXPECT_FALSE(got.row_major);
    }
}

TEST(ObjectUboLayoutTest, RecordsMatchTheCompiledBlocks) {
    static_assert(sizeof(ObjectUBO) == 272 && sizeof(ObjectParams) == 208);
    // The last member must end where the record ends: bg closes at byte 272, which leaves no room
    // for a field or padding after it that the list does not mention.
    ASSERT_EQ(kSceneBlock.back().offset + kSceneBlock.back().size, sizeof(ObjectUBO));
    for (const ShaderCase& shader : kShaders) {
        SCOPED_TRACE(std::string(shader.path));
        const core::util::EmbeddedBlob* blob = nullptr;
        for (const auto& entry : embedded::app_assets::entries()) {
            if (entry.name == shader.path) {
                // The address is used after the loop, so this relies on entries() handing out
                // storage that outlives the iteration.
                blob = &entry.blob;
            }
        }
        ASSERT_NE(blob, nullptr) << "not embedded";
        const auto read = korvel_test::uniform_blocks(blob->bytes());
        // A fatal failure in this body ends the whole test, so the shaders listed after the
        // failing one are not checked in that run.
        ASSERT_EQ(read.error, "");

        const SpirvBlock* object = block_named(read.blocks, "ObjectUBO");
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->set, 1u);
        EXPECT_EQ(object->binding, 0u);
        expect_layout(*object, kSceneBlock, shader.object_members);
        // Four columns 16 bytes apart fill the 64 bytes that ObjectUBO has besides its 208 bytes
        // of params.
        EXPECT_EQ(object->members[0].matrix_stride, 16u);
        // Index 4 is ripples in kSceneBlock and does not exist in the two-member form, hence the
        // guard. The slot count and the 16-byte step are checked apart from the total size, which
        // is a product of both.
        if (shader.object_members == kSceneBlock.size()) {
            const auto& ripples = object->members[4];
            EXPECT_EQ(ripples.array_length, InteractionUniforms::kRippleSlots);
            EXPECT_EQ(ripples.array_stride, 16u);
        }

        const SpirvBlock* frame = block_named(read.blocks, "FrameUBO");
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->set, 0u);
        EXPECT_EQ(frame->binding, 0u);
        expect_layout(*frame, kFrameBlock, kFrameBlock.size());
        // The light starts at 128 and takes 16 bytes, so the frame block and the renderer's
        // constant must agree on 144.
        EXPECT_EQ(kFrameBlock.back().offset + kFrameBlock.back().size, core::vulkan::kFrameUboSize);
    }
}

// A scene shader added later is held against the records too.
TEST(ObjectUboLayoutTest, EveryAppShaderWithTheObjectBlockIsChecked) {
    for (const auto& entry : embedded::app_assets::entries()) {
        // Only shader stages are parsed; other embedded assets need not be SPIR-V.
        if (!entry.name.ends_with(".vert") && !entry.name.ends_with(".frag")) {
            continue;
        }
        const auto read = korvel_test::uniform_blocks(entry.blob.bytes());
        if (block_named(read.blocks, "ObjectUBO") == nullptr) {
            continue;
        }
        bool listed = false;
        for (const ShaderCase& shader : kShaders) {
            // Once a path matches, listed stays true for the rest of the loop.
            listed = listed || shader.path == entry.name;
        }
        EXPECT_TRUE(listed) << entry.name;
    }
}

TEST(ObjectUboLayoutTest, ModulesThatAreNotSpirvAreRefused) {
    // Twelve bytes are three whole words, but a SPIR-V header takes five, so the length alone
    // refuses this module.
    const std::vector<std::uint8_t> short_module(12, 0);
    EXPECT_EQ(korvel_test::uniform_blocks(short_module).error, "not a whole SPIR-V module");
    // Twenty zero bytes are exactly one header long, which gets past the length check and reaches
    // the one for the magic number.
    std::vector<std::uint8_t> no_magic(20, 0);
    EXPECT_EQ(korvel_test::uniform_blocks(no_magic).error, "no SPIR-V magic number");
    // The header of the vertex shader followed by an instruction that claims more words than
    // there are.
    std::vector<std::uint8_t> cut(embedded::app_assets::scene_quad_vert.data,
                                  embedded::app_assets::scene_quad_vert.data + 24);
    // Read as a little-endian word this is 0x00090005: opcode 5 in the low half and a length of
    // nine words in the high half.
    const std::uint8_t op_name_of_nine_words[] = {0x05, 0x00, 0x09, 0x00};
    // The header fills bytes 0 to 19, so the instruction takes the last four of the 24 bytes: one
    // word is present where nine are claimed. The real header in front keeps the earlier checks
    // from refusing the module first.
    std::copy(std::begin(op_name_of_nine_words), std::end(op_name_of_nine_words), cut.begin() + 20);
    EXPECT_EQ(korvel_test::uniform_blocks(cut).error, "instruction runs past the end");
}

}  // namespace
