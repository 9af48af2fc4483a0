#include "util/log.h"

#include "util/log_outputs.h"

#include <spdlog/sinks/dist_sink.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace core::util {

namespace {

struct Targets {
    std::mutex mutex;
    // Shared by every target, so installing the outputs reaches loggers made earlier.
    std::shared_ptr<spdlog::sinks::dist_sink_mt> outputs =
        std::make_shared<spdlog::sinks::dist_sink_mt>();
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
    std::optional<LogFilter> filter;  // set when the outputs are installed
};

Targets& targets() {
    static auto* t = new Targets;  // outlives every thread that still logs at exit
    return *t;
}

}  // namespace

spdlog::logger& log_target(std::string_view target) {
    Targets& t = targets();
    std::lock_guard lock(t.mutex);
    auto it = t.loggers.find(target);
    if (it == t.loggers.end()) {
        auto logger = std::make_shared<spdlog::logger>(std::string(target), t.outputs);
        // Nothing to write to yet: skip the formatting too.
        logger->set_level(t.filter ? t.filter->level_for(target) : spdlog::level::off);
        it = t.loggers.emplace(std::string(target), std::move(logger)).first;
    }
    return *it->second;
}

bool install_log_outputs(std::vector<spdlog::sink_ptr> outputs, const LogFilter& filter) {
    Targets& t = targets();
    std::lock_guard lock(t.mutex);
    if (t.filter) {
        return false;
    }
    t.outputs->set_sinks(std::move(outputs));
    t.filter = filter;
    for (auto& [name, logger] : t.loggers) {
        logger->set_level(filter.level_for(name));
    }
    return true;
}

bool log_outputs_installed() {
    Targets& t = targets();
    std::lock_guard lock(t.mutex);
    return t.filter.has_value();
}

void flush_log_outputs() {
    targets().outputs->flush();
}

}  // namespace core::util
