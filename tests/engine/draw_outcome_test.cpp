/*
 * Feeds frame results to DrawJudge and checks both the outcome flags and the log lines. The first
 * test gives each result to a fresh judge; the second runs one judge through a long sequence,
 * because it remembers the swapchain's state between calls and logs changes of that state, not
 * frames.
 */
#include "engine/draw_outcome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/engine_log_capture.h"

namespace core::engine {
namespace {

// There is no column for capturable, since the test expects it to equal presented.
struct Case {
    std::string name;
    util::Result<VkResult> result;
    bool presented;
    bool rebuild;
    bool fatal;
    std::string line;  // empty: nothing logged
};

TEST(DrawOutcomeTest, EachResultOfDrawFrame) {
    // VK_SUBOPTIMAL_KHR appears twice on purpose: as a value the frame was presented, as an error
    // it was not, yet both ask for a rebuild. Text errors are logged in quotes with inner quotes
    // escaped.
    const std::vector<Case> cases = {
        {"success", VK_SUCCESS, true, false, false, ""},
        {"suboptimal", VK_SUBOPTIMAL_KHR, true, true, false, "VULKAN SUBOPTIMAL_KHR"},
        {"another success code", VK_NOT_READY, false, false, false, ""},
        {"out of date", util::Error::vk(VK_ERROR_OUT_OF_DATE_KHR), false, true, false,
         "VULKAN ERROR_OUT_OF_DATE_KHR"},
        {"suboptimal handed back as an error", util::Error::vk(VK_SUBOPTIMAL_KHR), false, true,
         false, "VULKAN SUBOPTIMAL_KHR"},
        {"device lost", util::Error::vk(VK_ERROR_DEVICE_LOST), false, false, true,
         "Render error: ERROR_DEVICE_LOST"},
        {"text error", util::Error::text("no \"slot\""), false, false, true,
         R"(Render error: "no \"slot\"")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        korvel_test::LogCapture log;
        // A new judge per case keeps remembered state from adding or suppressing a line here.
        DrawJudge judge;
        const DrawOutcome outcome = judge.judge(c.result);
        EXPECT_EQ(outcome.presented, c.presented);
        EXPECT_EQ(outcome.capturable, c.presented);
        EXPECT_EQ(outcome.rebuild_surface, c.rebuild);
        EXPECT_EQ(outcome.fatal, c.fatal);
        if (c.line.empty()) {
            EXPECT_TRUE(log.lines().empty());
        } else {
            EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
        }
    }
}

// A viewport the window cannot take keeps every frame out of date until it changes: said when
// it starts and when it ends, not once a frame.
TEST(DrawOutcomeTest, ASwapchainThatStaysUnfitIsSaidOncePerChange) {
    korvel_test::LogCapture log;
    DrawJudge judge;
    const util::Result<VkResult> out_of_date = util::Error::vk(VK_ERROR_OUT_OF_DATE_KHR);
    // Checks the rebuild request on each repeat, so a quiet log does not mean the request was
    // dropped.
    const auto repeat = [&judge](const util::Result<VkResult>& result, int times) {
        for (int i = 0; i < times; ++i) {
            EXPECT_TRUE(judge.judge(result).rebuild_surface);
        }
    };
    repeat(out_of_date, 500);
    // VK_NOT_READY neither ends the run nor counts towards it: 500 + 500 frames are reported as
    // 1000, with no second out-of-date line.
    EXPECT_FALSE(judge.judge(VK_NOT_READY).presented);  // no frame, no change
    repeat(out_of_date, 500);
    EXPECT_TRUE(judge.judge(VK_SUCCESS).presented);
    EXPECT_TRUE(judge.judge(VK_SUCCESS).presented);
    repeat(out_of_date, 3);
    // Suboptimal ends the out-of-date run, so the line for 3 frames comes before the suboptimal
    // one. The error form on the next line continues the same state and logs nothing new.
    repeat(VK_SUBOPTIMAL_KHR, 200);
    repeat(util::Error::vk(VK_SUBOPTIMAL_KHR), 200);
    EXPECT_TRUE(judge.judge(VK_SUCCESS).presented);
    // The success before this ended the suboptimal state without a line, so it is announced once
    // more.
    repeat(VK_SUBOPTIMAL_KHR, 2);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "VULKAN ERROR_OUT_OF_DATE_KHR",
                               "Swapchain no longer out of date after 1000 frames",
                               "VULKAN ERROR_OUT_OF_DATE_KHR",
                               "Swapchain no longer out of date after 3 frames",
                               "VULKAN SUBOPTIMAL_KHR",
                               "VULKAN SUBOPTIMAL_KHR",
                           }));
}

}  // namespace
}  // namespace core::engine
