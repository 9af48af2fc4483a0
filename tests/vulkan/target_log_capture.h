#pragma once

// Collects the messages of one log target while it lives (the test processes install no
// logger of their own).

#include "util/log.h"

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_test {

class TargetLineSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        lines_.emplace_back(msg.payload.begin(), msg.payload.end());
    }
    void flush_() override {}

  private:
    std::vector<std::string> lines_;  // guarded by the base's mutex_
};

class TargetLogCapture {
  public:
    explicit TargetLogCapture(std::string_view target)
        : logger_(core::util::log_target(target)),
          level_(logger_.level()),
          sink_(std::make_shared<TargetLineSink>()) {
        logger_.sinks().push_back(sink_);
        logger_.set_level(spdlog::level::info);
    }
    ~TargetLogCapture() {
        auto& sinks = logger_.sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        logger_.set_level(level_);
    }
    TargetLogCapture(const TargetLogCapture&) = delete;
    TargetLogCapture& operator=(const TargetLogCapture&) = delete;

    std::vector<std::string> lines() const { return sink_->lines(); }

  private:
    spdlog::logger& logger_;
    spdlog::level::level_enum level_;
    std::shared_ptr<TargetLineSink> sink_;
};

}  // namespace korvel_test
