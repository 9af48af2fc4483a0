/*
 * Checks the unbounded channel, whose senders and receivers can both be copied and moved. The
 * tests cover delivery under many threads, the three ways of receiving, waiting without taking,
 * and what each end reports once the last copy of the other is gone. Assigning an empty Sender or
 * Receiver is how a test drops one copy at a chosen moment. Blocked threads are joined before a
 * test ends, so a wake-up that does not come shows as a hang.
 */
#include "util/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using core::util::make_channel;
using core::util::Receiver;
using core::util::RecvStatus;
using core::util::Sender;
using namespace std::chrono_literals;

TEST(Channel, EveryMessageReachesExactlyOneReceiverUnderThreads) {
    constexpr int kProducers = 4;
    constexpr int kConsumers = 4;
    constexpr int kPerProducer = 5000;

    auto [tx, rx] = make_channel<int>();
    // Sized once and never resized, since each consumer keeps a reference to its own element. No
    // lock is needed, as no two threads write to the same one.
    std::vector<std::vector<int>> got(kConsumers);
    std::vector<std::thread> consumers;
    for (int c = 0; c < kConsumers; ++c) {
        // Each consumer uses its own copy and mixes the three ways of receiving.
        consumers.emplace_back([r = rx, &mine = got[c], c] {
            for (int i = 0;; ++i) {
                std::optional<int> v;
                // Adding c makes the consumers start on different calls: at i = 0, consumer 0 uses
                // recv, consumer 1 try_recv and consumer 2 recv_timeout.
                if ((i + c) % 3 == 0) {
                    v = r.recv();
                    if (!v) {
                        return;
                    }
                } else {
                    auto res = (i + c) % 3 == 1 ? r.try_recv() : r.recv_timeout(1ms);
                    if (res.status == RecvStatus::Disconnected) {
                        return;
                    }
                    // After Empty or Timeout there is no value, and the loop simply goes round
                    // again.
                    v = res.value;
                }
                if (v) {
                    mine.push_back(*v);
                }
            }
        });
    }
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([s = tx, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                // Each number is unique and tells its producer: producer 2 sends 10000 to 14999.
                ASSERT_TRUE(s.send(p * kPerProducer + i));
            }
        });
    }
    tx = Sender<int>();  // only the producers' copies keep the channel open now
    for (auto& t : producers) {
        t.join();
    }
    for (auto& t : consumers) {
        t.join();
    }

    std::vector<int> all;
    for (const auto& mine : got) {
        // One producer's messages keep their order for any single receiver.
        for (int p = 0; p < kProducers; ++p) {
            std::vector<int> from_p;
            // Integer division gets the producer back, as in 12345 / 5000 = 2.
            std::copy_if(mine.begin(), mine.end(), std::back_inserter(from_p),
                         [p](int v) { return v / kPerProducer == p; });
            EXPECT_TRUE(std::is_sorted(from_p.begin(), from_p.end()));
        }
        all.insert(all.end(), mine.begin(), mine.end());
    }
    std::sort(all.begin(), all.end());
    std::vector<int> expected(kProducers * kPerProducer);
    std::iota(expected.begin(), expected.end(), 0);
    // The sorted union must be exactly 0 to 19999; a lost message leaves a gap and one delivered
    // twice a duplicate.
    EXPECT_EQ(all, expected);
}

TEST(Channel, ReceiverDrainsQueueAfterLastSenderThenReportsDisconnect) {
    auto [tx, rx] = make_channel<int>();
    Sender<int> copy = tx;
    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(copy.send(2));
    tx = Sender<int>();
    EXPECT_TRUE(rx.connected());  // one copy is still alive
    copy = Sender<int>();
    // The receiver counts as disconnected as soon as the last sender goes, although two messages
    // are still queued. A loop that stopped on connected() alone would miss them.
    EXPECT_FALSE(rx.connected());

    EXPECT_EQ(rx.recv(), 1);
    auto second = rx.try_recv();
    EXPECT_EQ(second.status, RecvStatus::Ok);
    EXPECT_EQ(second.value, 2);
    EXPECT_EQ(rx.recv(), std::nullopt);
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Disconnected);
    // The hour is not waited out, because an empty channel without senders answers at once.
    EXPECT_EQ(rx.recv_timeout(1h).status, RecvStatus::Disconnected);
}

TEST(Channel, LastSenderGoingWakesBlockedReceivers) {
    auto [tx, rx] = make_channel<int>();
    std::thread blocked_recv([r = rx] { EXPECT_EQ(r.recv(), std::nullopt); });
    std::thread blocked_timed([r = rx] {
        // The longest duration added to the present time would overflow a nanosecond clock, so the
        // channel must treat it as a wait without a practical end.
        EXPECT_EQ(r.recv_timeout(std::chrono::nanoseconds::max()).status, RecvStatus::Disconnected);
    });
    std::this_thread::sleep_for(10ms);  // let both block; the outcome is the same if they don't
    tx = Sender<int>();
    blocked_recv.join();
    blocked_timed.join();
}

// A waiter takes nothing, and a receiver that takes, blocked beside it, still gets the message.
TEST(Channel, WaitEndsWithAMessageItLeavesQueuedOrWithTheLastSender) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_EQ(rx.blocked_receivers(), 0u);
    EXPECT_EQ(rx.wait_until(std::chrono::steady_clock::now() + 1ms), RecvStatus::Timeout);
    std::thread waiter([r = rx] { EXPECT_TRUE(r.wait()); });
    std::thread taker([r = rx] { EXPECT_EQ(r.recv(), 5); });
    // Both threads have to be blocked before the send, or the test would not show that a waiter
    // leaves the message to the taker.
    while (rx.blocked_receivers() < 2) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(tx.send(5));
    taker.join();
    // The waiter may have seen the 5 before the taker took it; this one it sees either way.
    ASSERT_TRUE(tx.send(6));
    waiter.join();
    // The deadline has already passed by the time it is looked at, yet a queued message still
    // gives Ok rather than Timeout.
    EXPECT_EQ(rx.wait_until(std::chrono::steady_clock::now()), RecvStatus::Ok);
    EXPECT_EQ(rx.try_recv().value, 6);
    EXPECT_EQ(rx.blocked_receivers(), 0u);

    std::thread alone([r = rx] { EXPECT_FALSE(r.wait()); });
    while (rx.blocked_receivers() < 1) {
        std::this_thread::yield();
    }
    tx = Sender<int>();
    alone.join();
    EXPECT_EQ(rx.wait_until(std::chrono::steady_clock::now() + 1h), RecvStatus::Disconnected);
    // A receiver that never had a channel returns from wait at once instead of blocking for good.
    EXPECT_FALSE(Receiver<int>().wait());
}

TEST(Channel, SendFailsAndReleasesValuesOnceEveryReceiverIsGone) {
    auto [tx, rx] = make_channel<std::shared_ptr<int>>();
    auto queued = std::make_shared<int>(1);
    ASSERT_TRUE(tx.send(queued));
    Receiver<std::shared_ptr<int>> copy = rx;
    rx = {};
    EXPECT_TRUE(tx.connected());
    // One reference is the local pointer and the other the queued message, which lives on while a
    // receiver copy remains.
    EXPECT_EQ(queued.use_count(), 2);
    copy = {};
    EXPECT_FALSE(tx.connected());
    EXPECT_EQ(queued.use_count(), 1);  // the queued message was released with the last receiver

    auto rejected = std::make_shared<int>(2);
    EXPECT_FALSE(tx.send(rejected));
    // The copy made for the failed send has been destroyed, so a refused value is not kept by the
    // channel.
    EXPECT_EQ(rejected.use_count(), 1);
}

TEST(Channel, QueuedMessageOwningASenderOfItsOwnChannelIsReleased) {
    // The message's destructor touches the channel while the last receiver goes away.
    struct Holder {
        std::shared_ptr<Sender<Holder>> sender;
    };
    auto [tx, rx] = make_channel<Holder>();
    // The queue now holds a sender of its own channel, a cycle that only emptying the queue can
    // break. Destroying the message also runs a sender's destructor, so the channel has to cope
    // with being re-entered at that point.
    ASSERT_TRUE(tx.send(Holder{std::make_shared<Sender<Holder>>(tx)}));
    rx = {};
    EXPECT_FALSE(tx.send(Holder{}));
}

TEST(Channel, EmptyAndTimeoutWhileConnected) {
    auto [tx, rx] = make_channel<int>();
    auto empty = rx.try_recv();
    EXPECT_EQ(empty.status, RecvStatus::Empty);
    EXPECT_FALSE(empty.value);
    EXPECT_EQ(rx.recv_timeout(5ms).status, RecvStatus::Timeout);
    // A negative timeout behaves like one that has already run out.
    EXPECT_EQ(rx.recv_timeout(-1s).status, RecvStatus::Timeout);
    ASSERT_TRUE(tx.send(7));
    // With a zero timeout a message that is already queued is still handed over.
    auto got = rx.recv_timeout(0ns);
    EXPECT_EQ(got.status, RecvStatus::Ok);
    EXPECT_EQ(got.value, 7);
}

TEST(Channel, MessageSentFromAnotherThreadEndsATimedWait) {
    auto [tx, rx] = make_channel<int>();
    std::thread sender([s = tx] {
        std::this_thread::sleep_for(5ms);
        s.send(42);
    });
    auto got = rx.recv_timeout(std::chrono::nanoseconds::max());
    sender.join();
    EXPECT_EQ(got.status, RecvStatus::Ok);
    EXPECT_EQ(got.value, 42);
}

TEST(Channel, DefaultConstructedEndsAreDisconnected) {
    Sender<int> tx;
    Receiver<int> rx;
    // Ends without a channel fail or report a disconnect at once, and none of the calls below may
    // block.
    EXPECT_FALSE(tx.send(1));
    EXPECT_FALSE(tx.connected());
    EXPECT_FALSE(rx.connected());
    EXPECT_EQ(rx.recv(), std::nullopt);
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Disconnected);
    EXPECT_EQ(rx.recv_timeout(1s).status, RecvStatus::Disconnected);
}

TEST(Channel, MovedFromEndsAreDisconnectedAndMoveOnlyValuesTravel) {
    auto [tx, rx] = make_channel<std::unique_ptr<int>>();
    Sender<std::unique_ptr<int>> moved_tx = std::move(tx);
    Receiver<std::unique_ptr<int>> moved_rx = std::move(rx);
    // Moving took the channel away from tx, so it behaves like a default-constructed sender, while
    // moved_tx still works.
    EXPECT_FALSE(tx.send(std::make_unique<int>(1)));  // NOLINT(bugprone-use-after-move)
    ASSERT_TRUE(moved_tx.send(std::make_unique<int>(2)));
    auto got = moved_rx.recv();
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(**got, 2);
}

}  // namespace
