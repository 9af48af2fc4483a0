/*
 * Starts threads through each form of spawn and checks what their handles promise. An exception
 * that leaves a body does not end the process but comes back from join as a panic, with its text
 * where it has one. Channels carry values out of the bodies and also show when a body has been
 * destroyed, since a receiver gets nothing once the last sender is gone.
 */
#include "platform/thread.h"

#include "util/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#ifdef __linux__
#include <pthread.h>
#endif

namespace {

using core::platform::JoinResult;
using core::platform::Thread;
using core::util::Panic;

TEST(Thread, JoinReportsHowTheBodyEnded) {
    struct Case {
        const char* label;
        void (*body)();
        bool panicked;
        // Empty when the body returned or threw a type that carries no text, such as the int 42.
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"returns", [] {}, false, std::nullopt},
        {"panic()", [] { core::util::panic("Failed to get surface present modes"); }, true,
         "Failed to get surface present modes"},
        {"std::exception", [] { throw std::out_of_range("index 7"); }, true, "index 7"},
        {"std::string", [] { throw std::string("a string"); }, true, "a string"},
        {"const char*", [] { throw "a literal"; }, true, "a literal"},
        {"other type", [] { throw 42; }, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Thread t = Thread::spawn("case", c.body);
        ASSERT_TRUE(t.joinable());
        const JoinResult r = t.join();
        EXPECT_EQ(r.panicked, c.panicked);
        EXPECT_EQ(r.message, c.message);
        EXPECT_FALSE(t.joinable());
    }
}

TEST(Thread, RunsMoveOnlyBodyAndReleasesItBeforeJoinReturns) {
    auto [tx, rx] = core::util::make_channel<int>();
    auto value = std::make_unique<int>(11);
    // The body owns both the pointer and the sender, so it can be moved but not copied.
    Thread t = Thread::spawn([v = std::move(value), s = std::move(tx)] { s.send(*v); });
    EXPECT_FALSE(t.join().panicked);
    // The value outlives its sender: 11 is still waiting in the channel after the join.
    EXPECT_EQ(rx.recv(), 11);
    EXPECT_EQ(rx.recv(), std::nullopt);  // the body's sender is gone with it
}

TEST(Thread, MovedHandleOwnsTheThread) {
    std::atomic<bool> ran{false};
    Thread a = Thread::spawn("mover", [&ran] { ran = true; });
    Thread b = std::move(a);
    EXPECT_FALSE(a.joinable());  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(b.joinable());
    EXPECT_EQ(b.name(), "mover");
    Thread c;
    c = std::move(b);
    EXPECT_FALSE(c.join().panicked);
    EXPECT_TRUE(ran);
    // A join uses the handle up. Joining again, or joining a handle that never had a thread,
    // throws in the caller.
    EXPECT_THROW(c.join(), Panic);
    EXPECT_THROW(Thread().join(), Panic);
}

TEST(Thread, DroppedHandleLeavesTheThreadRunning) {
    auto [tx, rx] = core::util::make_channel<int>();
    auto [go_tx, go_rx] = core::util::make_channel<int>();
    {
        // The body waits for a message sent only after its handle is gone.
        Thread t = Thread::spawn([s = std::move(tx), g = std::move(go_rx)] {
            // An empty result would mean that the channel closed without a message; the -1 then
            // fails the test instead of leaving it waiting.
            auto v = g.recv();
            s.send(v ? *v + 1 : -1);
        });
    }
    ASSERT_TRUE(go_tx.send(1));
    // Waits for the detached thread's answer, 1 + 1, which proves that it ran on without its
    // handle.
    EXPECT_EQ(rx.recv(), 2);
}

TEST(Thread, TrySpawnStartsTheThread) {
    auto started = Thread::try_spawn("pipeline-build", [] { throw Panic("bad shader"); });
    ASSERT_TRUE(started.ok());
    const JoinResult r = started->join();
    EXPECT_TRUE(r.panicked);
    EXPECT_EQ(r.message, "bad shader");
}

#ifdef __linux__
// Reads the name from inside the thread, as the system holds it, and sends it out before the
// thread ends.
std::string os_name_of_thread(std::string name) {
    auto [tx, rx] = core::util::make_channel<std::string>();
    Thread t = Thread::spawn(std::move(name), [s = std::move(tx)] {
        char buf[64] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        s.send(buf);
    });
    EXPECT_FALSE(t.join().panicked);
    return rx.recv().value_or("<none>");
}

TEST(Thread, LinuxNameIsCutToFifteenBytes) {
    // Linux keeps 16 bytes with the closing zero. This name has 19, so its last four are lost; the
    // next has 14 and stays whole.
    EXPECT_EQ(os_name_of_thread("pipeline-cache-save"), "pipeline-cache-");
    EXPECT_EQ(os_name_of_thread("pipeline-build"), "pipeline-build");
    // A cut never splits a UTF-8 sequence: "é" takes bytes 15 and 16 here.
    EXPECT_EQ(os_name_of_thread("abcdefghijklmn\xc3\xa9z"), "abcdefghijklmn");
}
#endif

}  // namespace
