#include "util/log.h"

#include <spdlog/sinks/dist_sink.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace core::util {

namespace {

struct Targets {
    std::mutex mutex;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks =
        std::make_shared<spdlog::sinks::dist_sink_mt>();
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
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
        auto logger = std::make_shared<spdlog::logger>(std::string(target), t.sinks);
        logger->set_level(spdlog::level::info);
        it = t.loggers.emplace(std::string(target), std::move(logger)).first;
    }
    return *it->second;
}

}  // namespace core::util
