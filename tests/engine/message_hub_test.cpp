/*
 * Checks how MessageHub routes a message to the update thread, the render thread and main.
 * Channels play the two workers and the service-mode main loop, and a fake proxy plays the window
 * event loop; the fixture joins them into hubs with different routes to main. A message enters
 * through send, travels as one shared block and is read back from a drained channel or from the
 * proxy's list. Comparing pointers shows that the block is shared, and payload reference counts
 * show that a dropped message is released. Replacing a receiver with an empty one plays a thread
 * that has ended.
 */
#include "engine/message_hub.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/event_loop_proxy.h"

namespace core::engine {
namespace {

// Stands in for the window event loop: records what it is handed, and refuses it once ended.
class FakeProxy : public platform::EventLoopProxy {
  public:
    // The hook runs first, before the ended check and before the message is stored, so a test can
    // look at the other queues at the moment main is reached.
    bool send(std::shared_ptr<const EngineMessage> message) override {
        if (on_send) {
            on_send(*message);
        }
        if (ended) {
            // The refused message is not stored, so its reference goes away with the parameter.
            // The tests that count payload references rely on this.
            return false;
        }
        received.push_back(std::move(message));
        return true;
    }

    bool ended = false;
    std::function<void(const EngineMessage&)> on_send;
    std::vector<SharedMessage> received;
};

// Owns both ends, so the channel stays open until a test assigns an empty receiver. That destroys
// the old end, and sends to it fail from then on.
struct Channel {
    Channel() {
        auto [tx, rx] = util::make_channel<SharedMessage>();
        sender = std::move(tx);
        receiver = std::move(rx);
    }
    // Everything queued so far, without waiting.
    std::vector<SharedMessage> drain() const {
        std::vector<SharedMessage> out;
        // Receiving removes the messages, so a second drain returns only what was sent after the
        // first.
        for (auto r = receiver.try_recv(); r.ok(); r = receiver.try_recv()) {
            out.push_back(std::move(*r.value));
        }
        return out;
    }

    MessageSender sender;
    MessageReceiver receiver;
};

class MessageHubTest : public ::testing::Test {
  protected:
    // Window mode: main is reached through the proxy and there is no service channel.
    MessageHub window_hub() const {
        return MessageHub{update.sender, render.sender, std::nullopt, proxy};
    }
    // Service mode: the null proxy leaves the service channel as the route to main.
    MessageHub service_hub() const {
        return MessageHub{update.sender, render.sender, service.sender, nullptr};
    }
    // Neither route to main is set; the empty braces stand for an empty optional.
    MessageHub bare_hub() const { return MessageHub{update.sender, render.sender, {}, nullptr}; }

    // Each hub made above feeds these same channels, so a temporary hub is enough for a single
    // send.
    Channel update;
    Channel render;
    Channel service;
    std::shared_ptr<FakeProxy> proxy = std::make_shared<FakeProxy>();
};

// The caller holds the only reference at first, so a use_count of 1 after a send means that no
// message still holds the bytes.
util::SharedBytes payload() {
    return std::make_shared<const std::vector<std::uint8_t>>(4, std::uint8_t{1});
}

TEST_F(MessageHubTest, AllSharesOneBlockInUpdateRenderMainOrder) {
    const auto hub = window_hub();
    // Starts as false, so the test also fails if the hook is never called.
    bool workers_first = false;
    proxy->on_send = [&](const EngineMessage& message) {
        // By the time main is reached, both workers already hold this very block.
        const auto u = update.drain();
        const auto r = render.drain();
        // Comparing addresses proves that it is one block; equal content in separate copies would
        // not pass.
        workers_first =
            u.size() == 1 && r.size() == 1 && u[0].get() == &message && r[0].get() == &message;
    };
    hub.send(MessageTarget::All, msg::Execute{});

    EXPECT_TRUE(workers_first);
    ASSERT_EQ(proxy->received.size(), 1u);
    EXPECT_TRUE(proxy->received[0]->is<msg::Execute>());
    EXPECT_TRUE(proxy->received[0]->delivered_to_workers);
}

TEST_F(MessageHubTest, AllStillReachesRenderAndMainAfterUpdateEnded) {
    const auto hub = window_hub();
    update.receiver = MessageReceiver();  // the update thread has ended

    hub.send(MessageTarget::All, msg::Shutdown{});

    const auto r = render.drain();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0]->is<msg::Shutdown>());
    ASSERT_EQ(proxy->received.size(), 1u);
    // The failed send to update neither stops the fan-out nor changes the block that the others
    // get.
    EXPECT_EQ(proxy->received[0], r[0]);
}

TEST_F(MessageHubTest, SingleTargetsReachOnlyTheirThread) {
    struct Case {
        MessageTarget target;
        std::size_t to_update, to_render, to_main;
    };
    for (const auto& c :
         {Case{MessageTarget::Update, 1, 0, 0}, Case{MessageTarget::Render, 0, 1, 0},
          Case{MessageTarget::Main, 0, 0, 1}}) {
        // The proxy keeps its messages from one case to the next, while draining has already
        // emptied the channels.
        proxy->received.clear();
        window_hub().send(c.target, msg::Tick{});
        EXPECT_EQ(update.drain().size(), c.to_update);
        EXPECT_EQ(render.drain().size(), c.to_render);
        EXPECT_EQ(proxy->received.size(), c.to_main);
    }
}

TEST_F(MessageHubTest, MessagesToOneTargetArriveInOrder) {
    const auto hub = window_hub();
    for (std::uint64_t i = 0; i < 20; ++i) {
        hub.send(MessageTarget::Update, msg::UiClick{i});
        hub.send(MessageTarget::Render, msg::DestroyRenderObject{i});
        // Even rounds go to All and odd ones to Main alone, so main gets one click per round
        // whereas update gets the extra click only in even rounds.
        hub.send(i % 2 ? MessageTarget::Main : MessageTarget::All, msg::UiClick{100 + i});
    }
    std::vector<std::uint64_t> to_update;
    for (const auto& m : update.drain()) {
        to_update.push_back(m->get_if<msg::UiClick>()->node_id);
    }
    std::vector<std::uint64_t> expected_update;
    for (std::uint64_t i = 0; i < 20; ++i) {
        expected_update.push_back(i);
        // The expected sequence starts 0, 100, 1, 2, 102, 3, which makes 30 messages: 20 direct
        // ones and 10 through All.
        if (i % 2 == 0) {
            expected_update.push_back(100 + i);
        }
    }
    EXPECT_EQ(to_update, expected_update);

    const auto to_render = render.drain();
    std::uint64_t next = 0;
    for (const auto& m : to_render) {
        // The clicks that came through All are skipped here; the destroy messages between them
        // must still count up without a gap.
        if (const auto* destroy = m->get_if<msg::DestroyRenderObject>()) {
            EXPECT_EQ(destroy->object_id, next++);
        }
    }
    // Catches messages missing at the end, which the comparison inside the loop would not notice.
    EXPECT_EQ(next, 20u);

    ASSERT_EQ(proxy->received.size(), 20u);
    for (std::uint64_t i = 0; i < 20; ++i) {
        EXPECT_EQ(proxy->received[i]->get_if<msg::UiClick>()->node_id, 100 + i);
    }
}

TEST_F(MessageHubTest, MainPrefersTheEventLoopOverTheServiceChannel) {
    // Both routes to main are set, so the test shows which one wins.
    const MessageHub hub{update.sender, render.sender, service.sender, proxy};
    hub.send(MessageTarget::Main, msg::Pause{});
    EXPECT_EQ(proxy->received.size(), 1u);
    EXPECT_TRUE(service.drain().empty());
}

TEST_F(MessageHubTest, MainInServiceModeUsesTheServiceChannel) {
    const auto hub = service_hub();
    hub.send(MessageTarget::All, msg::Pause{});
    const auto s = service.drain();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(s[0]->is<msg::Pause>());
    // Update and the service channel hold the same block, so sharing does not depend on the proxy.
    EXPECT_EQ(update.drain().at(0), s[0]);
}

// Each drop must release the message: the payload's count falls back to our one reference.
TEST_F(MessageHubTest, MainWithoutEventLoopOrServiceChannelDropsSilently) {
    const auto bytes = payload();
    bare_hub().send(MessageTarget::Main, msg::UpdateVertices{bytes, 1, 1});
    // The temporary message died at the end of the send statement, so a higher count would mean
    // that a queue or the hub kept the block.
    EXPECT_EQ(bytes.use_count(), 1);
    EXPECT_TRUE(update.drain().empty());
    EXPECT_TRUE(render.drain().empty());
}

TEST_F(MessageHubTest, MainAfterTheEventLoopEndedDropsSilently) {
    const MessageHub hub{update.sender, render.sender, service.sender, proxy};
    proxy->ended = true;
    const auto bytes = payload();
    hub.send(MessageTarget::Main, msg::UpdateVertices{bytes, 1, 1});
    EXPECT_EQ(bytes.use_count(), 1);
    EXPECT_TRUE(proxy->received.empty());
    EXPECT_TRUE(service.drain().empty());  // no fallback once the loop is gone
}

TEST_F(MessageHubTest, SendsToEndedThreadsAreDroppedAndReleased) {
    const auto hub = service_hub();
    update.receiver = MessageReceiver();
    render.receiver = MessageReceiver();
    service.receiver = MessageReceiver();
    const auto bytes = payload();
    // The count is checked after each target, so a leak shows at the send that caused it. All is
    // the widest case, with three failing sends for one block.
    for (auto target :
         {MessageTarget::Update, MessageTarget::Render, MessageTarget::All, MessageTarget::Main}) {
        hub.send(target, msg::UpdateVertices{bytes, 1, 1});
        EXPECT_EQ(bytes.use_count(), 1);
    }
}

TEST_F(MessageHubTest, OnlyAllMarksTheMessageAsDeliveredToWorkers) {
    const auto hub = window_hub();
    // A copy of a message that came through All may be sent on again; the new send decides.
    EngineMessage resent = msg::Back{};
    // Set by hand to play a message that was copied after coming through All; sending it to main
    // has to clear the flag again.
    resent.delivered_to_workers = true;
    hub.send(MessageTarget::Main, resent);
    hub.send(MessageTarget::All, msg::Back{});
    ASSERT_EQ(proxy->received.size(), 2u);
    EXPECT_FALSE(proxy->received[0]->delivered_to_workers);
    EXPECT_TRUE(proxy->received[1]->delivered_to_workers);
}

TEST_F(MessageHubTest, SendToMainPassesTheSameBlockOn) {
    const auto hub = window_hub();
    const auto shared = std::make_shared<const EngineMessage>(msg::FramePresented{});
    // An already shared message is passed on as it is, without building a new block around a copy.
    hub.send_to_main(shared);
    ASSERT_EQ(proxy->received.size(), 1u);
    EXPECT_EQ(proxy->received[0], shared);
}

TEST_F(MessageHubTest, BatchInsideBatchArrivesWhole) {
    window_hub().send(MessageTarget::Render,
                      msg::Batch{{msg::Batch{{msg::SetVisibility{4, true}}}, msg::Tick{}}});
    const auto r = render.drain();
    // The hub does not flatten a batch: one message arrives, with the inner batch as its first
    // element and the tick as its second.
    ASSERT_EQ(r.size(), 1u);
    const auto& outer = r[0]->get_if<msg::Batch>()->messages;
    ASSERT_EQ(outer.size(), 2u);
    const auto& inner = outer[0].get_if<msg::Batch>()->messages;
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].get_if<msg::SetVisibility>()->object_id, 4u);
    EXPECT_TRUE(outer[1].is<msg::Tick>());
}

TEST(SendOnOneChannel, ReportsWhetherTheChannelTookTheMessage) {
    auto [tx, rx] = util::make_channel<SharedMessage>();
    EXPECT_TRUE(send_message(tx, msg::Tick{}));
    EXPECT_TRUE(send_shared(tx, std::make_shared<const EngineMessage>(msg::Pause{})));
    // The outer value is an optional, and value() throws when it is empty, so a missing message
    // fails the test instead of being dereferenced.
    EXPECT_TRUE(rx.try_recv().value.value()->is<msg::Tick>());
    EXPECT_TRUE(rx.try_recv().value.value()->is<msg::Pause>());

    // With the receiving end gone both functions report false, which is how a caller learns that
    // the thread has ended.
    rx = MessageReceiver();
    EXPECT_FALSE(send_message(tx, msg::Tick{}));
    EXPECT_FALSE(send_shared(tx, std::make_shared<const EngineMessage>(msg::Pause{})));
}

}  // namespace
}  // namespace core::engine
