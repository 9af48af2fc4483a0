/*
 * Checks a queue that several threads may send into and a receiver empties with take_all, woken
 * through a callback. The tests play the receiver: they count the callbacks and take messages
 * themselves instead of reacting to a wake-up. One successful wake-up covers further sends until
 * the next take, and close ends sending and drops whatever is still queued.
 */
#include "platform/queued_event_loop_proxy.h"

#include "engine/engine_message.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace core::platform {
namespace {

std::shared_ptr<const engine::EngineMessage> click(std::uint64_t id) {
    return std::make_shared<const engine::EngineMessage>(engine::msg::UiClick{id});
}

std::uint64_t id_of(const std::shared_ptr<const engine::EngineMessage>& m) {
    return m->get_if<engine::msg::UiClick>()->node_id;
}

TEST(QueuedEventLoopProxy, OneWakeUpPerBatchAndOrderPerSender) {
    std::atomic<int> wakes{0};
    QueuedEventLoopProxy proxy([&] {
        ++wakes;
        return true;
    });
    constexpr int kThreads = 4;
    constexpr std::uint64_t kPerThread = 500;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&proxy, t] {
            for (std::uint64_t i = 0; i < kPerThread; ++i) {
                // The id holds sender and position: message 499 of sender 3 is 3000499, which the
                // receiver splits back into 3 and 499.
                EXPECT_TRUE(proxy.send(click(static_cast<std::uint64_t>(t) * 1'000'000 + i)));
            }
        });
    }
    std::vector<std::uint64_t> next(kThreads, 0);
    std::size_t received = 0;
    int batches = 0;
    while (received < kThreads * kPerThread) {
        auto batch = proxy.take_all();
        if (!batch.empty()) {
            ++batches;
        }
        for (const auto& m : batch) {
            const std::uint64_t id = id_of(m);
            const auto t = static_cast<std::size_t>(id / 1'000'000);
            ASSERT_LT(t, next.size());
            // Messages of different senders may interleave, but each sender's own must arrive
            // without gap or repeat.
            EXPECT_EQ(id % 1'000'000, next[t]++);
            ++received;
        }
        std::this_thread::yield();
    }
    // A message can be taken before its send has returned, so the senders must finish before the
    // wake-ups are counted.
    for (auto& s : senders) {
        s.join();
    }
    // A wake-up is posted only for the first message after each take, never per message.
    EXPECT_GE(wakes.load(), 1);
    EXPECT_LE(wakes.load(), batches + 1);
}

TEST(QueuedEventLoopProxy, FailedWakeUpIsRetriedByTheNextSend) {
    int attempts = 0;
    bool accept = false;
    QueuedEventLoopProxy proxy([&] {
        ++attempts;
        return accept;
    });
    EXPECT_TRUE(proxy.send(click(1)));  // queued although the post failed
    accept = true;
    EXPECT_TRUE(proxy.send(click(2)));
    EXPECT_TRUE(proxy.send(click(3)));
    // The first post fails, the second send tries again, and the third finds a wake-up already
    // pending: two attempts for three messages.
    EXPECT_EQ(attempts, 2);
    auto batch = proxy.take_all();
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(id_of(batch[0]), 1u);
    EXPECT_EQ(id_of(batch[2]), 3u);
}

TEST(QueuedEventLoopProxy, AfterCloseSendFailsAndQueuedMessagesAreReleased) {
    int wakes = 0;
    QueuedEventLoopProxy proxy([&] {
        ++wakes;
        return true;
    });
    auto queued = click(7);
    // Only a weak pointer stays here after the move, so expiry shows that the proxy let go of its
    // reference.
    std::weak_ptr<const engine::EngineMessage> watch = queued;
    EXPECT_TRUE(proxy.send(std::move(queued)));
    proxy.close();
    EXPECT_TRUE(watch.expired());
    auto late = click(8);
    std::weak_ptr<const engine::EngineMessage> late_watch = late;
    EXPECT_FALSE(proxy.send(std::move(late)));
    EXPECT_TRUE(late_watch.expired());
    EXPECT_TRUE(proxy.take_all().empty());
    EXPECT_EQ(wakes, 1);
}

}  // namespace
}  // namespace core::platform
