#pragma once

// Shared by the event-loop tests: tagged messages, a handler made of lambdas, and a watchdog
// that bounds every wait by ending the loop through its own proxy.

#include "engine/engine_message.h"
#include "platform/event_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace korvel_test {

inline constexpr std::uint64_t kTimeout = ~std::uint64_t{0};

inline std::shared_ptr<const core::engine::EngineMessage> click(std::uint64_t id) {
    return std::make_shared<const core::engine::EngineMessage>(core::engine::msg::UiClick{id});
}

inline std::uint64_t id_of(const std::shared_ptr<const core::engine::EngineMessage>& m) {
    const auto* c = m->get_if<core::engine::msg::UiClick>();
    return c != nullptr ? c->node_id : 0;
}

// Sends kTimeout through the proxy unless destroyed first.
class Watchdog {
  public:
    Watchdog(std::shared_ptr<core::platform::EventLoopProxy> proxy, std::chrono::seconds limit)
        : thread_([this, proxy = std::move(proxy), limit] {
              std::unique_lock lock(mutex_);
              if (!cv_.wait_for(lock, limit, [this] { return stopped_; })) {
                  proxy->send(click(kTimeout));
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopped_ = false;
    std::thread thread_;
};

// Ends the loop on kTimeout and records it; everything else goes to the lambdas.
struct LambdaHandler final : core::platform::EventLoopHandler {
    std::function<void(core::platform::EventLoop&)> resumed;
    std::function<void(core::platform::EventLoop&, std::uint64_t)> message;
    std::function<void(core::platform::EventLoop&, const core::platform::WindowEvent&)> window;
    bool timed_out = false;

    void on_resumed(core::platform::EventLoop& loop) override {
        if (resumed) {
            resumed(loop);
        }
    }
    void on_suspended(core::platform::EventLoop&) override {
        ADD_FAILURE() << "suspended on a desktop";
    }
    void on_user_message(core::platform::EventLoop& loop,
                         std::shared_ptr<const core::engine::EngineMessage> m) override {
        if (id_of(m) == kTimeout) {
            timed_out = true;
            loop.exit();
        } else if (message) {
            message(loop, id_of(m));
        }
    }
    void on_window_event(core::platform::EventLoop& loop,
                         const core::platform::WindowEvent& event) override {
        if (window) {
            window(loop, event);
        }
    }
    void on_device_event(core::platform::EventLoop&, const core::platform::DeviceEvent&) override {}
};

// 2000 messages sent from another thread while the loop runs arrive in order; once the loop
// has ended, sending fails and the loop does not run again.
inline void expect_proxy_messages_in_order(core::platform::EventLoop& loop) {
    std::shared_ptr<core::platform::EventLoopProxy> proxy = loop.proxy();
    Watchdog watchdog(proxy, std::chrono::seconds(20));
    constexpr std::uint64_t kCount = 2000;
    std::vector<std::uint64_t> received;
    std::optional<std::thread> sender;

    LambdaHandler handler;
    handler.resumed = [&](core::platform::EventLoop&) {
        sender.emplace([proxy] {
            for (std::uint64_t i = 1; i <= kCount; ++i) {
                EXPECT_TRUE(proxy->send(click(i)));
            }
        });
    };
    handler.message = [&](core::platform::EventLoop& l, std::uint64_t id) {
        received.push_back(id);
        if (id == kCount) {
            l.exit();
        }
    };

    auto result = loop.run(handler);
    sender->join();
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_FALSE(handler.timed_out);
    ASSERT_EQ(received.size(), kCount);
    for (std::uint64_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(received[i], i + 1);
    }
    EXPECT_FALSE(proxy->send(click(1)));
    EXPECT_FALSE(loop.run(handler).ok()) << "a loop runs once";
}

}  // namespace korvel_test
