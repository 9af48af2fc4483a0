#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/process.h"
#include "support/scratch_dir.h"

#ifndef _WIN32
#include <sys/stat.h>

#include "platform/linux/instance_name.h"
#include "support/other_users.h"
#endif

namespace core::platform {
namespace {

class InstanceLockTest : public korvel_test::ScratchDirTest {
  protected:
    InstanceLockTest() : ScratchDirTest("korvel_instance_lock_") {}
};

TEST_F(InstanceLockTest, OneHolderAtATimeWithItsIdInTheFile) {
    const auto file = dir_ / "sub" / "role.pid";
    EXPECT_FALSE(InstanceLock::is_held(file));
    {
        auto first = InstanceLock::try_acquire(file);
        ASSERT_TRUE(first.ok()) << first.error().description();
        ASSERT_TRUE(first->has_value());
        EXPECT_EQ(read(file), std::to_string(process_id()));
        EXPECT_TRUE(InstanceLock::is_held(file));
        EXPECT_FALSE((*first)->stop_requested());

        auto second = InstanceLock::try_acquire(file);
        ASSERT_TRUE(second.ok());
        EXPECT_FALSE(second->has_value());
    }
    // The file outlives its holder; the lock does not, and a new holder may take it.
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(InstanceLock::is_held(file));
    auto again = InstanceLock::try_acquire(file);
    ASSERT_TRUE(again.ok());
    ASSERT_TRUE(again->has_value());
    ASSERT_TRUE((*again)->remove_file().ok());
    EXPECT_FALSE(std::filesystem::exists(file));
}

// The file is the holder's record, not the lock: removed with its folder (a cleaner, a user
// clearing the data folder) or written over, the role stays held and its holder named.
TEST_F(InstanceLockTest, TheRoleAndItsHolderOutliveTheFileAndItsFolder) {
    const auto folder = dir_ / "data";
    const auto file = folder / "role.pid";
    auto lock = InstanceLock::try_acquire(file);
    ASSERT_TRUE(lock.ok() && lock->has_value());
    const auto owned = [&] {
        const auto holder = InstanceLock::find_holder(file);
        return holder && holder->pid == process_id();
    };
    EXPECT_TRUE(owned());
    std::filesystem::remove_all(folder);
    EXPECT_TRUE(InstanceLock::is_held(file));
    EXPECT_TRUE(owned());
    auto second = InstanceLock::try_acquire(file);
    ASSERT_TRUE(second.ok()) << second.error().description();
    EXPECT_FALSE(second->has_value());
    EXPECT_FALSE(std::filesystem::exists(file));  // nor did the attempt write one

    std::filesystem::create_directories(folder);
    std::ofstream(file, std::ios::binary) << "1";
    EXPECT_TRUE(owned());
    // However often it is looked for, while the holder answers now and then.
    for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(owned()) << i;
        if (i % 20 == 19) {
            EXPECT_FALSE((*lock)->stop_requested());
        }
    }
    lock->reset();
    EXPECT_FALSE(InstanceLock::find_holder(file));
}

TEST_F(InstanceLockTest, ALockOfAnotherFileIsAnotherRole) {
    auto a = InstanceLock::try_acquire(dir_ / "a.pid");
    auto b = InstanceLock::try_acquire(dir_ / "b.pid");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_TRUE(a->has_value());
    EXPECT_TRUE(b->has_value());
}

#ifndef _WIN32
// The lock's name is open to every user of the machine, and an old file may be readable by
// them: whatever another user does with either, the role is ours to take and nobody else's to
// hold, and a stale file stays stale.
TEST_F(InstanceLockTest, AnotherUsersProcessNeitherBlocksNorHoldsTheRole) {
    const auto other = korvel_test::test_user("korvel-test-b");
    if (!other) {
        GTEST_SKIP() << "needs root, to run a process as another user";
    }
    korvel_test::give_to(dir_, *other);
    ::chmod(dir_.c_str(), 0755);
    const auto file = dir_ / "role.pid";
    using Kind = korvel_test::Squatter::Kind;
    const struct {
        const char* name;
        Kind kind;
    } cases[] = {
        {"listening on the name", Kind::Listening},
        {"on the name with a full queue", Kind::FullQueue},
        {"read-locking an old readable file", Kind::ReadLock},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Left by a holder that lost power, readable by all as older versions made it.
        std::filesystem::remove(file);
        std::ofstream(file, std::ios::binary) << "1";
        ::chmod(file.c_str(), 0644);
        const korvel_test::Squatter squatter(*other, c.kind, instance_lock_name(file), file);
        ASSERT_TRUE(squatter.ready());

        EXPECT_FALSE(InstanceLock::find_holder(file));
        auto lock = InstanceLock::try_acquire(file);
        ASSERT_TRUE(lock.ok()) << lock.error().description();
        ASSERT_TRUE(lock->has_value());
        EXPECT_EQ((*lock)->weakness().empty(), c.kind == Kind::ReadLock) << (*lock)->weakness();
        EXPECT_EQ(read(file), std::to_string(process_id()));
        struct stat status {};
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        const auto holder = InstanceLock::find_holder(file);
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->pid, process_id());
        auto second = InstanceLock::try_acquire(file);
        ASSERT_TRUE(second.ok());
        EXPECT_FALSE(second->has_value());
        lock->reset();
        EXPECT_FALSE(InstanceLock::find_holder(file));
    }
}
#endif

#ifdef _WIN32
TEST_F(InstanceLockTest, AStopRequestReachesTheHolder) {
    const auto file = dir_ / "role.pid";
    EXPECT_FALSE(InstanceLock::request_stop(file, process_id()));
    auto lock = InstanceLock::try_acquire(file);
    ASSERT_TRUE(lock.ok() && lock->has_value());
    EXPECT_TRUE(InstanceLock::request_stop(file, process_id()));
    EXPECT_TRUE((*lock)->stop_requested());
}
#endif

}  // namespace
}  // namespace core::platform
