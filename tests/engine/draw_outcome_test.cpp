#include "engine/draw_outcome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/engine_log_capture.h"

namespace core::engine {
namespace {

struct Case {
    std::string name;
    util::Result<VkResult> result;
    bool presented;
    bool rebuild;
    bool fatal;
    std::string line;  // empty: nothing logged
};

TEST(DrawOutcomeTest, EachResultOfDrawFrame) {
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
        const DrawOutcome outcome = judge_draw_result(c.result);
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

}  // namespace
}  // namespace core::engine
