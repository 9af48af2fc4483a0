#pragma once

// The test processes install no logger, so a test that checks log lines gives the targets it
// watches a sink of its own while the capture lives: attach it before the code under test
// starts logging, drop it after that code ended.

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "util/log.h"

namespace korvel_test {

class LineSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<spdlog::log_clock::time_point> times() {
        std::lock_guard lock(mutex_);
        return times_;
    }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        lines_.emplace_back(msg.payload.begin(), msg.payload.end());
        times_.push_back(msg.time);
    }
    void flush_() override {}

  private:
    // Guarded by the base's mutex_.
    std::vector<std::string> lines_;
    std::vector<spdlog::log_clock::time_point> times_;  // when each line was logged
};

class TargetLogCapture {
  public:
    explicit TargetLogCapture(std::string_view target)
        : TargetLogCapture(std::initializer_list<std::string_view>{target}) {}
    TargetLogCapture(std::initializer_list<std::string_view> targets)
        : sink_(std::make_shared<LineSink>()) {
        for (std::string_view target : targets) {
            spdlog::logger& logger = core::util::log_target(target);
            attached_.emplace_back(&logger, logger.level());
            logger.sinks().push_back(sink_);
            logger.set_level(spdlog::level::info);
        }
    }
    ~TargetLogCapture() {
        for (auto& [logger, level] : attached_) {
            auto& sinks = logger->sinks();
            sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
            logger->set_level(level);
        }
    }
    TargetLogCapture(const TargetLogCapture&) = delete;
    TargetLogCapture& operator=(const TargetLogCapture&) = delete;

    // The messages logged so far, without timestamp, level or target.
    std::vector<std::string> lines() const { return sink_->lines(); }
    // When each of those lines was logged, in the same order.
    std::vector<spdlog::log_clock::time_point> times() const { return sink_->times(); }

    bool contains(std::string_view needle) const {
        const auto all = lines();
        return std::any_of(all.begin(), all.end(), [&](const std::string& line) {
            return line.find(needle) != std::string::npos;
        });
    }

    // Waits, at most about ten seconds, until a line holding `needle` was logged.
    bool wait_for(std::string_view needle) const {
        for (int i = 0; i < 2000; ++i) {
            if (contains(needle)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Lines holding the needles appear in this order.
    ::testing::AssertionResult in_order(const std::vector<std::string_view>& needles) const {
        return lines_in_order(lines(), needles);
    }

    static ::testing::AssertionResult lines_in_order(const std::vector<std::string>& all,
                                                     const std::vector<std::string_view>& needles) {
        auto at = all.begin();
        for (std::string_view needle : needles) {
            at = std::find_if(at, all.end(), [&](const std::string& line) {
                return line.find(needle) != std::string::npos;
            });
            if (at == all.end()) {
                auto failure = ::testing::AssertionFailure();
                failure << "\"" << needle << "\" missing or out of order in:";
                for (const std::string& line : all) {
                    failure << "\n  " << line;
                }
                return failure;
            }
            ++at;
        }
        return ::testing::AssertionSuccess();
    }

  private:
    std::shared_ptr<LineSink> sink_;
    std::vector<std::pair<spdlog::logger*, spdlog::level::level_enum>> attached_;
};

}  // namespace korvel_test
