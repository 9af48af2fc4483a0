/*
 * Checks a reader-writer lock that becomes poisoned when a writer's guard is destroyed by an
 * exception. From then on read() and write() return empty guards, so callers have to test a guard
 * before they use it.
 */
#include "util/rw_lock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace core::util {
namespace {

TEST(RwLockTest, WriterThatThrowsPoisonsTheLock) {
    RwLock<int> lock(1);
    try {
        auto guard = lock.write();
        *guard = 2;
        throw std::runtime_error("writer stopped");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(lock.is_poisoned());
    // Readers are turned away as well, since the writer may have left the value half changed.
    EXPECT_FALSE(lock.read());
    EXPECT_FALSE(lock.write());
}

TEST(RwLockTest, NormalWritersAndThrowingReadersLeaveItUsable) {
    RwLock<int> lock(1);
    {
        auto guard = lock.write();
        ASSERT_TRUE(guard);
        *guard = 5;
    }
    try {
        auto guard = lock.read();
        // A reader cannot have left a change unfinished, so its exception does not poison the
        // lock.
        throw std::runtime_error("reader stopped");
    } catch (const std::runtime_error&) {
    }
    // A guard taken while an older exception is already in flight only poisons for its own.
    try {
        throw std::runtime_error("outer");
    } catch (const std::runtime_error&) {
        auto guard = lock.write();
        *guard = 6;
    }
    EXPECT_FALSE(lock.is_poisoned());
    auto guard = lock.read();
    ASSERT_TRUE(guard);
    EXPECT_EQ(*guard, 6);
}

TEST(RwLockTest, PoisonFromAnotherThreadIsSeenHere) {
    RwLock<int> lock(0);
    std::thread writer([&] {
        try {
            auto guard = lock.write();
            throw 1;
        } catch (int) {
        }
    });
    // The join makes sure that the guard is gone and the poison set before the check.
    writer.join();
    EXPECT_FALSE(lock.write());
}

TEST(RwLockTest, MovedGuardKeepsTheLock) {
    RwLock<int> lock(3);
    auto first = lock.write();
    auto second = std::move(first);
    EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): the moved-from guard is empty
    ASSERT_TRUE(second);
    *second = 4;
    // Assigning an empty guard releases the write lock; the read below could not be granted while
    // this thread still held it.
    second = {};
    EXPECT_EQ(*lock.read(), 4);
}

}  // namespace
}  // namespace core::util
