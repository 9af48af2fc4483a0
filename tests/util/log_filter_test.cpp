/*
 * Parses comma-separated log directives and checks which level the resulting filter gives to
 * sample targets, or that a malformed string gives no filter at all. A bare level sets the
 * default, and target=level sets one target and those below it.
 */
#include "util/log_filter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using core::util::LogFilter;
using core::util::parse_log_filter;
namespace level = spdlog::level;

TEST(LogFilter, DirectivesSetDefaultAndTargetLevels) {
    struct Case {
        const char* directives;
        std::vector<std::pair<const char*, level::level_enum>> expected;
    };
    // The longest matching target wins whatever the default: with core=warn and core::base=off,
    // core::base::font is off and core::engine is warn. A match ends at a "::" boundary, so
    // core::vulkanish keeps info. For a repeated target the last directive counts, and empty
    // parts, spaces and letter case are ignored.
    const Case cases[] = {
        {"", {{"core::engine", level::info}}},
        {"debug", {{"core::engine", level::debug}, {"drelvane::capture", level::debug}}},
        {" WARN , core::engine = Trace ",
         {{"core::engine", level::trace}, {"core::vulkan", level::warn}}},
        {"core::vulkan=debug",
         {{"core::vulkan", level::debug},
          {"core::vulkan::vulkan_context", level::debug},
          {"core::vulkanish", level::info},
          {"core", level::info}}},
        {"error,core=warn,core::base=off,core::base::octree_mesher=trace",
         {{"core::engine", level::warn},
          {"core::base::font", level::off},
          {"core::base::octree_mesher", level::trace},
          {"drelvane", level::err}}},
        {"core::engine=debug,core::engine=error", {{"core::engine", level::err}}},
        {"info,,warning", {{"core::engine", level::warn}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directives);
        const std::optional<LogFilter> filter = parse_log_filter(c.directives);
        ASSERT_TRUE(filter.has_value());
        for (const auto& [target, expected] : c.expected) {
            EXPECT_EQ(filter->level_for(target), expected) << target;
        }
    }
}

TEST(LogFilter, MalformedDirectivesAreRejected) {
    // One bad part spoils the whole string: "info,core::engine=loud" is refused although "info" is
    // valid.
    for (const char* directives :
         {"loud", "info,core::engine=loud", "=debug", "core::engine=", "core::engine", "a=b=c"}) {
        EXPECT_FALSE(parse_log_filter(directives).has_value()) << directives;
    }
}

}  // namespace
