#include "platform/logger.h"

#include "platform/environment.h"
#include "platform/io.h"
#include "platform/log_file.h"
#include "platform/path_text.h"
#include "util/log.h"
#include "util/log_filter.h"
#include "util/log_outputs.h"
#include "util/non_blocking_sink.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

namespace core::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "core::util::logger";

// Timestamp (UTC), level, target, source file and line, message.
std::unique_ptr<spdlog::formatter> line_format() {
    return std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%fZ %^%l%$ %n %s:%# %v",
                                                       spdlog::pattern_time_type::utc);
}

util::LogFilter filter_from_environment() {
    if (auto directives = env_var("SPDLOG_LEVEL")) {
        if (auto filter = util::parse_log_filter(*directives)) {
            return *filter;
        }
    }
    return util::LogFilter{};
}

bool colour_wanted() {
    auto no_color = env_var("NO_COLOR");
    return !no_color || no_color->empty();
}

}  // namespace

LoggerGuard::LoggerGuard(std::shared_ptr<util::NonBlockingSink> writer)
    : writer_(std::move(writer)) {}

LoggerGuard::LoggerGuard(LoggerGuard&& other) noexcept = default;

LoggerGuard& LoggerGuard::operator=(LoggerGuard&& other) noexcept {
    if (this != &other) {
        if (writer_) {
            writer_->shutdown();
        }
        writer_ = std::move(other.writer_);
    }
    return *this;
}

LoggerGuard::~LoggerGuard() {
    if (writer_) {
        writer_->shutdown();
    }
}

std::optional<LoggerGuard> init_logger(std::string_view file_name) {
    // Two starts racing must not both pass the "already installed" check below.
    static std::mutex starting;
    std::lock_guard lock(starting);

    const fs::path dir = data_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    const bool dir_failed = static_cast<bool>(ec);
    if (dir_failed) {
        // Not fmt::print, which throws when standard error is a pipe nobody reads.
        std::fputs(fmt::format("Failed to create log directory: {}\n", ec.message()).c_str(),
                   stderr);
    }

    const fs::path log_path = dir / path_from_utf8(file_name);
    const std::string log_text = path_to_utf8(log_path);

    if (util::log_outputs_installed()) {
        // The running log may be this very file: moving it aside would lose it.
        KLOG_INFO(kTarget, "Log: {}", log_text);
        return std::nullopt;
    }

    // The previous run's log stays, one generation, so that a crash or a restart can still
    // be explained. Anything else in its place, or a log that cannot be moved aside, is
    // deleted: every run starts a new log.
    std::error_code kind_error;
    const bool previous_run =
        fs::symlink_status(log_path, kind_error).type() == fs::file_type::regular;
    if (!previous_run || !keep_previous_log(log_path, dir / previous_log_name(file_name)).ok()) {
        delete_file(log_path);
    }

    std::shared_ptr<util::NonBlockingSink> writer;
    errno = 0;
    auto file = open_log_file(log_path);
    if (file) {
        try {
            writer = std::make_shared<util::NonBlockingSink>(
                std::move(file), util::NonBlockingSink::default_capacity, log_text);
            writer->set_formatter(line_format());
        } catch (const std::system_error& e) {
            // Its writer thread could not start (the limit on processes, say).
            std::fputs(fmt::format("Cannot start the writer of log file {}: {}; logging to "
                                   "standard output only\n",
                                   log_text, e.what())
                           .c_str(),
                       stderr);
        }
    } else if (!dir_failed) {
        // Without a file the program still runs; the console keeps the log. One line says why
        // (a missing directory has said so already).
        const int error = errno != 0 ? errno : EACCES;
        std::fputs(fmt::format("Failed to open log file {}: {}; logging to standard output only\n",
                               log_text, std::error_code(error, std::generic_category()).message())
                       .c_str(),
                   stderr);
    }

    auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(
        colour_wanted() ? spdlog::color_mode::automatic : spdlog::color_mode::never);
    console->set_formatter(line_format());

    std::vector<spdlog::sink_ptr> outputs{console};
    if (writer) {
        outputs.push_back(writer);
    }

    KLOG_INFO(kTarget, "Log: {}", log_text);

    if (!util::install_log_outputs(std::move(outputs), filter_from_environment())) {
        if (writer) {
            writer->shutdown();
        }
        return std::nullopt;
    }

    if (writer) {
        KLOG_INFO(kTarget, "Log initialized at: {}", log_text);
    } else {
        KLOG_WARN(kTarget, "Log file {} unavailable; logging to standard output only", log_text);
    }
    return LoggerGuard(std::move(writer));
}

}  // namespace core::platform
