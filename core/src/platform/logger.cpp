#include "platform/logger.h"

#include "platform/environment.h"
#include "platform/io.h"
#include "platform/log_file.h"
#include "platform/path_text.h"
#include "util/log.h"
#include "util/log_filter.h"
#include "util/log_outputs.h"
#include "util/non_blocking_sink.h"

#include <spdlog/details/os.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

namespace core::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "core::util::logger";

// Lines the console holds while it does not take them: hours of a running picker's lines.
constexpr std::size_t kConsoleCapacity = 20'000;
// Standard error carries only the odd line of trouble.
constexpr std::size_t kErrorCapacity = 1'000;
// Further names a log takes while other running processes write the ones before.
constexpr int kLastOtherLog = 9;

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

// A writer of one standard stream; null when the stream is closed. Throws std::system_error
// when its thread cannot start.
std::shared_ptr<util::NonBlockingSink> console_writer(bool error, std::size_t capacity) {
    auto stream = open_console_copy(error);
    if (!stream) {
        return nullptr;
    }
    auto writer = std::make_shared<util::NonBlockingSink>(
        std::move(stream), capacity, error ? "standard error" : "standard output");
    // Where else would it say that the console failed?
    writer->set_failure_report({});
    return writer;
}

// Both live as long as the process, never destroyed: lines logged after the guard goes still
// reach the console, and a writer held in a write that never returns is never waited for.
struct Consoles {
    std::mutex mutex;
    std::shared_ptr<util::NonBlockingSink> output;  // guarded by mutex
    std::shared_ptr<util::NonBlockingSink> error;   // guarded by mutex
    bool error_tried = false;                       // guarded by mutex
};

Consoles& consoles() {
    static auto* c = new Consoles;
    return *c;
}

void flush_consoles_at_exit() {
    std::shared_ptr<util::NonBlockingSink> out;
    std::shared_ptr<util::NonBlockingSink> err;
    {
        Consoles& c = consoles();
        std::lock_guard lock(c.mutex);
        out = c.output;
        err = c.error;
    }
    if (out) {
        out->flush();
    }
    if (err) {
        err->flush();
    }
}

void flush_at_exit_once() {
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(flush_consoles_at_exit); });
}

// The previous log stays where it was: this line tells its end from the start of this run.
constexpr const char* kSeparator = "---- The previous run's log ends here; this run's log follows";

}  // namespace

void say_on_standard_error(std::string text) {
    std::shared_ptr<util::NonBlockingSink> err;
    {
        Consoles& c = consoles();
        std::lock_guard lock(c.mutex);
        if (!c.error_tried) {
            c.error_tried = true;
            try {
                c.error = console_writer(true, kErrorCapacity);
            } catch (const std::system_error&) {
                // No thread for it: written directly below, as a last resort.
            }
        }
        err = c.error;
    }
    if (err) {
        flush_at_exit_once();
        err->write_text(std::move(text));
    } else {
        std::fputs(text.c_str(), stderr);
    }
}

LoggerGuard::LoggerGuard(std::shared_ptr<util::NonBlockingSink> writer,
                         std::shared_ptr<util::NonBlockingSink> console)
    : writer_(std::move(writer)), console_(std::move(console)) {}

LoggerGuard::LoggerGuard(LoggerGuard&& other) noexcept = default;

LoggerGuard& LoggerGuard::operator=(LoggerGuard&& other) noexcept {
    if (this != &other) {
        release();
        writer_ = std::move(other.writer_);
        console_ = std::move(other.console_);
    }
    return *this;
}

LoggerGuard::~LoggerGuard() {
    release();
}

void LoggerGuard::release() {
    if (writer_) {
        writer_->shutdown();
    }
    if (console_) {
        console_->flush();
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
        say_on_standard_error(fmt::format("Failed to create log directory: {}\n", ec.message()));
    }

    const fs::path asked_path = dir / path_from_utf8(file_name);
    const std::string asked_text = path_to_utf8(asked_path);

    if (util::log_outputs_installed()) {
        // The running log may be this very file: moving it aside would lose it.
        KLOG_INFO(kTarget, "Log: {}", asked_text);
        return std::nullopt;
    }

    // Anything but a file in the log's place is not a previous run's log.
    std::error_code kind_error;
    if (fs::symlink_status(asked_path, kind_error).type() != fs::file_type::regular) {
        delete_file(asked_path);
    }

    // The previous run's log stays, one generation, so that a crash or a restart can still
    // be explained. A log another running process still writes is never touched: this one
    // takes the next free name instead.
    fs::path log_path = asked_path;
    fs::path previous_path = dir / previous_log_name(file_name);
    LiveLog live = open_live_log(log_path, previous_path);
    for (int number = 2; live.in_use && number <= kLastOtherLog; ++number) {
        const fs::path other = other_log_name(file_name, number);
        log_path = dir / other;
        previous_path = dir / previous_log_name(path_to_utf8(other));
        live = open_live_log(log_path, previous_path);
    }
    const std::string log_text = path_to_utf8(log_path);

    std::shared_ptr<util::NonBlockingSink> writer;
    if (live.stream) {
        if (live.previous_stays) {
            *live.stream << kSeparator << spdlog::details::os::default_eol << std::flush;
        }
        try {
            writer = std::make_shared<util::NonBlockingSink>(
                std::move(live.stream), util::NonBlockingSink::default_capacity, log_text);
            writer->set_formatter(line_format());
            writer->set_failure_report(
                [](const std::string& line) { say_on_standard_error(line); });
        } catch (const std::system_error& e) {
            // Its writer thread could not start (the limit on processes, say).
            say_on_standard_error(
                fmt::format("Cannot start the writer of log file {}: {}; logging "
                            "to standard output only\n",
                            log_text, e.what()));
        }
    } else if (live.in_use) {
        say_on_standard_error(fmt::format(
            "Log file {} and the names after it are all written by other running processes; "
            "logging to standard output only\n",
            asked_text));
    } else if (!dir_failed) {
        // Without a file the program still runs; the console keeps the log. One line says why
        // (a missing directory has said so already).
        say_on_standard_error(
            fmt::format("Failed to open log file {}: {}; logging to standard output only\n",
                        log_text, live.error));
    }

    std::vector<spdlog::sink_ptr> outputs;
    std::shared_ptr<util::NonBlockingSink> console;
    try {
        console = console_writer(false, kConsoleCapacity);
        if (console) {
            console->set_formatter(line_format());
            console->set_colour(colour_wanted() && console_shows_colour(false));
            outputs.push_back(console);
        }
    } catch (const std::system_error&) {
        // No thread for it: standard output is written directly, as it always was.
        auto direct = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(
            colour_wanted() ? spdlog::color_mode::automatic : spdlog::color_mode::never);
        direct->set_formatter(line_format());
        outputs.push_back(direct);
    }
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
    if (console) {
        Consoles& c = consoles();
        std::lock_guard console_lock(c.mutex);
        c.output = console;
    }
    flush_at_exit_once();

    if (writer) {
        KLOG_INFO(kTarget, "Log initialized at: {}", log_text);
        if (log_path != asked_path) {
            KLOG_WARN(kTarget, "{} is written by another running process; this one logs to {}",
                      asked_text, log_text);
        }
        if (live.previous_stays) {
            const std::string why = fmt::format(
                "The previous log could not be kept as {}: {}; it stays in {}, "
                "above this run's lines",
                path_to_utf8(previous_path), *live.previous_stays, log_text);
            KLOG_WARN(kTarget, "{}", why);
            say_on_standard_error(why + "\n");
        }
    } else {
        KLOG_WARN(kTarget, "Log file {} unavailable; logging to standard output only", log_text);
    }
    return LoggerGuard(std::move(writer), std::move(console));
}

}  // namespace core::platform
