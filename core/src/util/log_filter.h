#pragma once

#include <spdlog/common.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::util {

// Which levels each log target lets through: a default level and per-target levels. A target
// level applies to that module and the modules below it ("core::vulkan" covers
// "core::vulkan::vulkan_context"); the longest matching target wins.
struct LogFilter {
    struct TargetLevel {
        std::string target;
        spdlog::level::level_enum level;
    };

    spdlog::level::level_enum default_level = spdlog::level::info;
    std::vector<TargetLevel> targets;

    spdlog::level::level_enum level_for(std::string_view target) const;
};

// Parses comma-separated directives, each a level ("debug") or target=level
// ("core::engine=trace"). Levels: trace, debug, info, warn, error, critical, off, in any
// case. Absent when any directive is malformed.
std::optional<LogFilter> parse_log_filter(std::string_view directives);

}  // namespace core::util
