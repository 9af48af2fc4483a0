/*
 * Checks a lock on a file that is written under a temporary name and then renamed into place.
 * try_lock creates a missing file, keeps the contents of an existing one, and gives an empty
 * optional when the file is already held. The lock belongs to the object: a move hands it on,
 * assigning over it releases it, and rename_to carries it to the new path.
 */
#include "platform/file_lock.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using core::platform::FileLock;

class FileLockTest : public korvel_test::ScratchDirTest {
  protected:
    FileLockTest() : ScratchDirTest("korvel_file_lock_") {}

    static void write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::span<const std::byte> bytes(const std::string& text) {
        return std::as_bytes(std::span(text.data(), text.size()));
    }
    // Keeps two outcomes apart: an error fails the test, while a refused lock comes back as
    // nullopt for the caller to judge.
    static std::optional<FileLock> lock(const fs::path& path) {
        auto locked = FileLock::try_lock(path);
        EXPECT_TRUE(locked.ok()) << locked.error().name();
        return locked.ok() ? std::move(*locked) : std::nullopt;
    }
};

TEST_F(FileLockTest, SecondHolderIsRefusedUntilTheFirstReleases) {
    const fs::path path = dir_ / "cache.partial";
    write(path, "kept");
    auto first = lock(path);
    ASSERT_TRUE(first.has_value());
    // Locking must not truncate the holder's file.
    EXPECT_EQ(read(path), "kept");
    // The second holder is in the same process, so a lock owned per process, such as a POSIX fcntl
    // lock, would not pass here.
    EXPECT_FALSE(lock(path).has_value());
    EXPECT_EQ(read(path), "kept");

    FileLock moved = std::move(*first);
    // Destroying the moved-from object must not release the lock that moved now holds.
    first.reset();
    EXPECT_FALSE(lock(path).has_value()) << "moving the lock must keep it";
    auto other = lock(dir_ / "other.partial");
    ASSERT_TRUE(other.has_value());
    moved = std::move(*other);  // releases the lock on `path`
    EXPECT_TRUE(lock(path).has_value());
}

TEST_F(FileLockTest, HolderWritesAndRenamesUnderTheLock) {
    const fs::path partial = dir_ / "cache.partial";
    const fs::path target = dir_ / "cache.bin";
    write(target, "old contents");
    auto held = lock(partial);
    ASSERT_TRUE(held.has_value());
    ASSERT_TRUE(held->write_all(bytes(std::string(5000, 'x'))).ok());
    // After 5000 bytes these three are all that is left, so each write_all replaces the contents
    // and shortens the file.
    ASSERT_TRUE(held->write_all(bytes("new")).ok());
    EXPECT_EQ(read(partial), "new");
    ASSERT_TRUE(held->rename_to(target).ok());
    EXPECT_EQ(held->path(), target);
    EXPECT_EQ(read(target), "new");
    EXPECT_FALSE(fs::exists(partial));
    // The temporary path is free again while the renamed file stays locked.
    EXPECT_TRUE(lock(partial).has_value());
    EXPECT_FALSE(lock(target).has_value());
}

TEST_F(FileLockTest, RemoveDeletesTheLockedFile) {
    const fs::path path = dir_ / "cache.partial";
    {
        // The lock ends with this block, before the check, since on Windows a deleted file can
        // stay visible until its last handle is closed.
        auto held = lock(path);
        ASSERT_TRUE(held.has_value());
        ASSERT_TRUE(held->remove().ok());
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(FileLockTest, MissingFolderIsAnError) {
    // The missing folder is not created.
    auto locked = FileLock::try_lock(dir_ / "missing" / "cache.partial");
    EXPECT_FALSE(locked.ok());
}

}  // namespace
