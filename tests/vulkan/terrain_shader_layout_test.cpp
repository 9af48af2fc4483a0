// The terrain records against the blocks the compiled terrain shaders declare.

#include <gtest/gtest.h>

#include <cstddef>

#include "embedded/terrain_shaders.h"
#include "embedded/terrain_shaders_uniform.h"
#include "support/spirv_blocks.h"
#include "vulkan/heightprobe.h"
#include "vulkan/surfacenet.h"
#include "vulkan/terrain_limits.h"

namespace core::vulkan {
namespace {

using korvel_test::SpirvBlock;

// One member of a block, in declaration order. A stride of 0 means the member is not checked as an
// array. With a stride set, a length of 0 stands for a runtime-sized array such as density.
struct Expected {
    std::string member;
    std::uint32_t offset;
    std::uint32_t stride = 0;  // of an array member
    std::uint32_t length = 0;
};

// A block as the shader should declare it. The binding is empty for push constants, which have no
// descriptor binding, and is compared as an optional, so a binding that appears where none is
// expected also fails.
struct ExpectedBlock {
    std::string name;
    std::optional<std::uint32_t> binding;
    std::vector<Expected> members;
};

// The SPIR-V storage class of uniform blocks. Asking for it in every module makes a stray uniform
// block show up in the block count.
constexpr std::uint32_t kSpirvUniform = 2;

// Reads the push-constant, storage and uniform blocks of a module and compares them with the
// wanted list. Blocks are matched by name, so their order is free, but members are matched by
// position. A fatal assertion leaves this helper and not the calling test, so a second call in the
// same test still runs.
void expect_blocks(std::span<const std::uint8_t> module, const std::vector<ExpectedBlock>& want) {
    const auto read = korvel_test::interface_blocks(
        module, {korvel_test::kSpirvPushConstant, korvel_test::kSpirvStorageBuffer, kSpirvUniform});
    ASSERT_TRUE(read.error.empty()) << read.error;
    // With equal counts and each wanted name found below, a block the list does not mention is a
    // failure too.
    ASSERT_EQ(read.blocks.size(), want.size());
    for (const ExpectedBlock& w : want) {
        const auto found = std::find_if(read.blocks.begin(), read.blocks.end(),
                                        [&](const SpirvBlock& b) { return b.name == w.name; });
        ASSERT_NE(found, read.blocks.end()) << w.name;
        EXPECT_EQ(found->binding, w.binding) << w.name;
        // Fatal, because the loop indexes both member lists with the same i.
        ASSERT_EQ(found->members.size(), w.members.size()) << w.name;
        for (std::size_t i = 0; i < w.members.size(); ++i) {
            const auto& got = found->members[i];
            EXPECT_EQ(got.name, w.members[i].member) << w.name;
            EXPECT_EQ(got.offset, w.members[i].offset) << w.name << "." << got.name;
            if (w.members[i].stride != 0) {
                EXPECT_EQ(got.array_stride, w.members[i].stride) << w.name << "." << got.name;
                EXPECT_EQ(got.array_length, w.members[i].length) << w.name << "." << got.name;
            }
        }
    }
}

// Taken from the C++ record, so moving neighbor_scales in ChunkParams without changing the shader
// breaks the contour test.
constexpr auto kParams = static_cast<std::uint32_t>(offsetof(ChunkParams, neighbor_scales));

// The shader declares just config and offset of ChunkParams. Edits is a single buffer in three
// parts: a header at 0, a fixed table of 8-byte entries, and from kSurfaceNetEditTableBytes on a
// runtime-sized array of 4-byte samples.
TEST(TerrainShaderLayout, DensityFillReadsTheParameterBlockAndEditBuffer) {
    expect_blocks(
        embedded::terrain_shaders::density_fill_comp.bytes(),
        {{"Density", 5, {{"density", 0, 4, 0}}},
         {"Edits",
          6,
          {{"header", 0},
           {"edit_table", kSurfaceNetEditTableOffset, 8, kSurfaceNetEditTableEntries},
           {"edit_samples", kSurfaceNetEditTableBytes, 4, 0}}},
         {"PushConstants",
          std::nullopt,
          {{"config", offsetof(ChunkParams, config)}, {"offset", offsetof(ChunkParams, offset)}}}});
}

// Here the block goes on past offset to 26 neighbour scales packed 4 bytes apart, 104 bytes in
// all, and then detail. The literal 0 and 16 pin config and offset to fixed places, whatever the
// C++ record says.
TEST(TerrainShaderLayout, ContourTakesTheWholeChunkParamsBlock) {
    expect_blocks(embedded::terrain_shaders::surfacenet_contour_comp.bytes(),
                  {{"VertexBuffer", 0, {{"vertices", 0, sizeof(SurfaceNetVertex), 0}}},
                   {"IndexBuffer", 1, {{"indices", 0, 4, 0}}},
                   {"GlobalVertexBuffer", 2, {{"vertex_shared", 0}}},
                   {"GlobalIndexBuffer", 3, {{"index_shared", 0}}},
                   {"IdMapBuffer", 4, {{"id_map", 0, 4, 0}}},
                   {"Constants",
                    std::nullopt,
                    {{"config", 0},
                     {"offset", 16},
                     {"neighbor_scales", kParams, 4, 26},
                     {"detail", offsetof(ChunkParams, detail)}}}});
}

// The form for devices with fewer push-constant bytes: the same bytes of the block at binding 14
// and no push constants at all.
TEST(TerrainShaderLayout, UniformFormsReadTheBlockAtBindingFourteen) {
    namespace uniform = embedded::terrain_shaders_uniform;
    // Shared by both shaders below: in the uniform form the contour declares these two members,
    // where its push-constant form has four.
    const std::vector<Expected> block{{"config", offsetof(ChunkParams, config)},
                                      {"offset", offsetof(ChunkParams, offset)}};
    expect_blocks(uniform::density_fill_comp.bytes(),
                  {{"Density", 5, {{"density", 0, 4, 0}}},
                   {"Edits",
                    6,
                    {{"header", 0},
                     {"edit_table", kSurfaceNetEditTableOffset, 8, kSurfaceNetEditTableEntries},
                     {"edit_samples", kSurfaceNetEditTableBytes, 4, 0}}},
                   {"PushConstants", kTerrainParamBinding, block}});
    expect_blocks(uniform::surfacenet_contour_comp.bytes(),
                  {{"VertexBuffer", 0, {{"vertices", 0, sizeof(SurfaceNetVertex), 0}}},
                   {"IndexBuffer", 1, {{"indices", 0, 4, 0}}},
                   {"GlobalVertexBuffer", 2, {{"vertex_shared", 0}}},
                   {"GlobalIndexBuffer", 3, {{"index_shared", 0}}},
                   {"IdMapBuffer", 4, {{"id_map", 0, 4, 0}}},
                   {"Constants", kTerrainParamBinding, block}});
}

// The block ends at seed for the shader, and its offsets come from ProbePushConstants, so
// reordering that record without the shader fails here.
TEST(TerrainShaderLayout, HeightProbeTakesItsPushBlock) {
    expect_blocks(embedded::terrain_shaders::height_probe_comp.bytes(),
                  {{"ProbeBuffer", 0, {{"heights", 0, 4, 0}}},
                   {"ProbePC",
                    std::nullopt,
                    {{"config", offsetof(ProbePushConstants, config)},
                     {"seed", offsetof(ProbePushConstants, seed)}}}});
}

}  // namespace
}  // namespace core::vulkan
