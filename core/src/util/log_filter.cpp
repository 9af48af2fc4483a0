/*
 * Turns a comma-separated directive string into a filter and works out which level applies to a
 * given log target. Parsing cuts one directive after another off the front of a view, and one
 * malformed directive discards the whole result. Lookup scans the stored entries and keeps the
 * longest one that covers the target, so the order of entries from a parsed filter does not
 * matter.
 */
#include "util/log_filter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace core::util {

namespace {

std::string_view trim(std::string_view s) {
    // The cast matters because std::isspace is undefined for negative values, which a non-ASCII
    // byte has where char is signed.
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && space(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, spdlog::level::level_enum>, 9> names{{
        {"trace", spdlog::level::trace},
        {"debug", spdlog::level::debug},
        {"info", spdlog::level::info},
        {"warn", spdlog::level::warn},
        {"warning", spdlog::level::warn},
        {"error", spdlog::level::err},
        {"err", spdlog::level::err},
        {"critical", spdlog::level::critical},
        {"off", spdlog::level::off},
    }};
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [name, level] : names) {
        if (lower == name) {
            return level;
        }
    }
    return std::nullopt;
}

// A plain prefix is not enough: "core::vulkan" covers "core::vulkan::image" but not
// "core::vulkan_image", since what follows the prefix must be empty or start with "::".
bool covers(std::string_view directive, std::string_view target) {
    if (!target.starts_with(directive)) {
        return false;
    }
    return target.size() == directive.size() || target.substr(directive.size()).starts_with("::");
}

}  // namespace

spdlog::level::level_enum LogFilter::level_for(std::string_view target) const {
    spdlog::level::level_enum level = default_level;
    std::size_t best = 0;
    for (const TargetLevel& entry : targets) {
        // For "core::vulkan::image", the entries "core" (4) and "core::vulkan" (12) both cover it,
        // and the one with 12 characters wins in either order.
        if (entry.target.size() >= best && covers(entry.target, target)) {
            best = entry.target.size();
            level = entry.level;
        }
    }
    return level;
}

std::optional<LogFilter> parse_log_filter(std::string_view directives) {
    LogFilter filter;
    while (!directives.empty()) {
        const std::size_t comma = directives.find(',');
        const std::string_view directive = trim(directives.substr(0, comma));
        // The view moves past the comma before any continue below, so each pass shortens it and
        // the loop ends. Empty pieces, as in "info,,debug" or after a trailing comma, are skipped.
        directives =
            comma == std::string_view::npos ? std::string_view{} : directives.substr(comma + 1);
        if (directive.empty()) {
            continue;
        }
        const std::size_t equals = directive.find('=');
        if (equals == std::string_view::npos) {
            auto level = parse_level(directive);
            if (!level) {
                return std::nullopt;
            }
            // The last bare level wins: "debug,warn" leaves warn.
            filter.default_level = *level;
            continue;
        }
        const std::string_view target = trim(directive.substr(0, equals));
        // The split is at the first '=', so "a=b=info" yields the level text "b=info" and is
        // rejected.
        auto level = parse_level(trim(directive.substr(equals + 1)));
        if (target.empty() || !level) {
            return std::nullopt;
        }
        // A later directive for the same target replaces the earlier one.
        std::erase_if(filter.targets, [&](const auto& entry) { return entry.target == target; });
        filter.targets.push_back({std::string(target), *level});
    }
    return filter;
}

}  // namespace core::util
