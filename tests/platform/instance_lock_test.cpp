#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/process.h"
#include "support/scratch_dir.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <thread>
#include <vector>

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
        GTEST_SKIP() << korvel_test::no_test_user_reason();
    }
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

#ifndef _WIN32
namespace {

// Becomes `user` for good, the way a program that user started is.
void become(const korvel_test::TestUser& user) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
        ::setresuid(user.uid, user.uid, user.uid) != 0) {
        ::_exit(100);
    }
    // As after an exec: the user's own processes may look at this one in /proc.
    ::prctl(PR_SET_DUMPABLE, 1);
}

// `program` with `args` as a new process of `user`, or of the caller's own user when absent.
pid_t start(const korvel_test::TestUser* user, const char* program,
            std::initializer_list<const char*> args) {
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const char* arg : args) {
        argv.push_back(const_cast<char*>(arg));
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (user != nullptr) {
            become(*user);
        }
        ::execv(program, argv.data());
        ::_exit(127);
    }
    return pid;
}

}  // namespace

// A holder that ignores the request to stop, with a child of its own program and one of
// another, beside an unrelated process of the same user: requests for any id but the holder's
// reach nobody, and the forced end takes the holder and its own program's child only. The
// signalling side runs as that user, as stop would.
TEST_F(InstanceLockTest, OnlyTheHolderIsSignalledAndItsForcedEndTakesItsOwnProgramsChildren) {
    const auto user = korvel_test::test_user("korvel-test-a");
    if (!user) {
        GTEST_SKIP() << korvel_test::no_test_user_reason();
    }
    korvel_test::give_to(dir_, *user);
    const auto file = dir_ / "role.pid";
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(report[0]);
        become(*user);
        ::signal(SIGTERM, SIG_IGN);
        auto lock = InstanceLock::try_acquire(file);
        if (!lock.ok() || !lock->has_value()) {
            ::_exit(101);
        }
        const pid_t same = ::fork();
        if (same == 0) {
            for (;;) {
                ::pause();
            }
        }
        const pid_t other = start(nullptr, "/bin/sleep", {"600"});
        const pid_t children[2] = {same, other};
        (void)::write(report[1], children, sizeof(children));
        for (;;) {
            ::pause();
        }
    }
    ::close(report[1]);
    pid_t children[2] = {};
    const bool reported =
        ::read(report[0], children, sizeof(children)) == ssize_t(sizeof(children));
    ::close(report[0]);
    const pid_t bystander = start(&*user, "/bin/sleep", {"600"});
    // Whatever the outcome, every process of the test ends with it, each by its own user.
    struct Cleanup {
        const korvel_test::TestUser& user;
        std::vector<pid_t> pids;
        ~Cleanup() {
            const pid_t cleaner = ::fork();
            if (cleaner == 0) {
                become(user);
                for (const pid_t pid : pids) {
                    if (pid > 0) {
                        ::kill(pid, SIGKILL);
                    }
                }
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(cleaner, &status, 0);
            for (const pid_t pid : pids) {
                ::waitpid(pid, &status, 0);
            }
        }
    } cleanup{*user, {holder, bystander, children[0], children[1]}};
    ASSERT_TRUE(reported);
    const auto alive = [](pid_t pid) { return process_alive(static_cast<std::uint32_t>(pid)); };
    ASSERT_TRUE(alive(bystander));

    const pid_t signaller = ::fork();
    if (signaller == 0) {
        become(*user);
        const auto id = [](pid_t pid) { return static_cast<std::uint32_t>(pid); };
        int sent = 0;
        sent |= InstanceLock::request_stop(file, id(bystander)) ? 1 : 0;
        sent |= InstanceLock::force_end(file, id(bystander)) ? 2 : 0;
        sent |= InstanceLock::request_stop(file, id(children[0])) ? 4 : 0;
        sent |= InstanceLock::force_end(file, id(children[1])) ? 8 : 0;
        sent |= InstanceLock::request_stop(file, id(holder)) ? 16 : 0;
        sent |= InstanceLock::force_end(file, id(holder)) ? 32 : 0;
        ::_exit(sent);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(signaller, &status, 0), signaller);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 16 | 32);

    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    bool gone = false;
    for (int i = 0; i < 1000 && !gone; ++i) {
        gone = !alive(children[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
    EXPECT_TRUE(alive(children[1]));
    EXPECT_TRUE(alive(bystander));
    EXPECT_FALSE(InstanceLock::find_holder(file));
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
