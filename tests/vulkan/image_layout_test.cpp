/*
 * Checks the table that turns a pair of image layouts into the access masks and pipeline stages of
 * a barrier. Supported pairs are compared field by field, and a pair outside the table must raise
 * a panic instead of returning a barrier that synchronises nothing.
 */
#include "vulkan/image_layout.h"

#include "util/panic.h"

#include <gtest/gtest.h>

namespace {

using core::vulkan::layout_transition;

TEST(LayoutTransition, SupportedPairs) {
    auto general = layout_transition(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL);
    EXPECT_EQ(general.src_access, 0u);
    // 0x60 is shader read (0x20) together with shader write (0x40), since a compute shader may do
    // both in the general layout.
    EXPECT_EQ(general.dst_access, 0x60u);
    EXPECT_EQ(general.src_stage, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
    EXPECT_EQ(general.dst_stage, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);

    auto read = layout_transition(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                                  VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    EXPECT_EQ(read.src_access, VK_ACCESS_SHADER_READ_BIT);
    EXPECT_EQ(read.dst_access, VK_ACCESS_TRANSFER_READ_BIT);
    EXPECT_EQ(read.src_stage, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    EXPECT_EQ(read.dst_stage, VK_PIPELINE_STAGE_TRANSFER_BIT);

    auto target = layout_transition(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                    VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    // 0x100 is the colour attachment write bit: rendering must be finished and made available
    // before the copy reads the image.
    EXPECT_EQ(target.src_access, 0x100u);
    EXPECT_EQ(target.src_stage, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
}

TEST(LayoutTransition, UnsupportedPairStopsTheThreadNamingBothLayouts) {
    try {
        layout_transition(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        FAIL() << "no panic";
    } catch (const core::util::Panic& panic) {
        EXPECT_STREQ(panic.what(),
                     "Unsupported layout transition from UNDEFINED to SHADER_READ_ONLY_OPTIMAL");
    }
    // Direction matters too: general is accepted as a target from undefined, but not from
    // shader-read-only.
    EXPECT_THROW(
        layout_transition(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL),
        core::util::Panic);
}

}  // namespace
