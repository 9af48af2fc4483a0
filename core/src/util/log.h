#pragma once

#include <spdlog/spdlog.h>

#include <string_view>

namespace core::util {

// The logger of one target, the module path of the code that logs ("core::engine").
// Created on first use and never destroyed; every target writes to the outputs that
// init_logger installs, and drops its lines before that.
spdlog::logger& log_target(std::string_view target);

}  // namespace core::util

// Each file that logs names its target once, in its anonymous namespace, and logs with it:
//   constexpr const char* kTarget = "core::engine";
//   KLOG_INFO(kTarget, "Render thread joined.");
// The target must be the same string on every pass through one call site.
#define KLOG(target, level, ...)                                                               \
    do {                                                                                       \
        static ::spdlog::logger& klog_logger_ = ::core::util::log_target(target);              \
        if (klog_logger_.should_log(level)) {                                                  \
            klog_logger_.log(::spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}, level, \
                             __VA_ARGS__);                                                     \
        }                                                                                      \
    } while (0)

#define KLOG_TRACE(target, ...) KLOG(target, ::spdlog::level::trace, __VA_ARGS__)
#define KLOG_DEBUG(target, ...) KLOG(target, ::spdlog::level::debug, __VA_ARGS__)
#define KLOG_INFO(target, ...) KLOG(target, ::spdlog::level::info, __VA_ARGS__)
#define KLOG_WARN(target, ...) KLOG(target, ::spdlog::level::warn, __VA_ARGS__)
#define KLOG_ERROR(target, ...) KLOG(target, ::spdlog::level::err, __VA_ARGS__)
