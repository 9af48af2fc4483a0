/*
 * Checks the channel with a fixed capacity: what a full queue does to try_send and send, and how
 * each end learns that the other has gone. The blocking cases run one end on a second thread and
 * pause 20 ms so that it is probably waiting before the test acts.
 */
#include "util/bounded_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace core::util {
namespace {

using namespace std::chrono_literals;

TEST(BoundedChannel, TrySendStopsAtTheCapacityAndValuesComeOutInOrder) {
    auto [tx, rx] = make_bounded_channel<int>(2);
    EXPECT_EQ(tx.try_send(1), TrySendStatus::Sent);
    EXPECT_EQ(tx.try_send(2), TrySendStatus::Sent);
    // The refused 3 is not kept: once 1 is taken, 4 gets the free slot and the receiver sees 2,
    // then 4.
    EXPECT_EQ(tx.try_send(3), TrySendStatus::Full);
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_EQ(tx.try_send(4), TrySendStatus::Sent);
    EXPECT_EQ(rx.recv(), 2);
    EXPECT_EQ(rx.recv(), 4);
    EXPECT_EQ(rx.recv_timeout(1ms).status, RecvStatus::Timeout);
}

TEST(BoundedChannel, SendWaitsForRoom) {
    auto [tx, rx] = make_bounded_channel<int>(1);
    ASSERT_TRUE(tx.send(1));
    std::atomic<bool> sent{false};
    // The thread's function owns the sender, so its end is what disconnects the channel.
    std::thread sender([&, tx = std::move(tx)]() mutable { sent = tx.send(2); });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(sent);
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_EQ(rx.recv(), 2);
    sender.join();
    EXPECT_TRUE(sent);
    // The sender is gone: what was queued came out, then the end.
    EXPECT_EQ(rx.recv(), std::nullopt);
    EXPECT_EQ(rx.recv_timeout(1s).status, RecvStatus::Disconnected);
}

TEST(BoundedChannel, ADroppedReceiverReleasesAWaitingSenderAndTheQueuedValues) {
    auto [tx, rx] = make_bounded_channel<std::shared_ptr<int>>(1);
    auto value = std::make_shared<int>(7);
    ASSERT_TRUE(tx.send(value));
    std::atomic<int> result{-1};
    std::thread sender([&] { result = tx.send(std::make_shared<int>(8)) ? 1 : 0; });
    std::this_thread::sleep_for(20ms);
    { auto gone = std::move(rx); }
    sender.join();
    // The start value -1 tells a send that returned false (0) from one that never finished.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(value.use_count(), 1);
    EXPECT_EQ(tx.try_send(value), TrySendStatus::Disconnected);
    EXPECT_EQ(value.use_count(), 1);
}

TEST(BoundedChannel, ADroppedSenderWakesAWaitingReceiver) {
    auto [tx, rx] = make_bounded_channel<int>(3);
    // The timeout is far longer than the pause, so Disconnected means the drop ended the wait.
    std::thread receiver([&] { EXPECT_EQ(rx.recv_timeout(10s).status, RecvStatus::Disconnected); });
    std::this_thread::sleep_for(20ms);
    { auto gone = std::move(tx); }
    receiver.join();
}

}  // namespace
}  // namespace core::util
