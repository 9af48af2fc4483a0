#include "platform/atomic_file.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using core::platform::write_file_atomically;

class AtomicFile : public korvel_test::ScratchDirTest {
  protected:
    AtomicFile() : ScratchDirTest("korvel_atomic_") {}

    static std::span<const std::byte> bytes(const std::string& text) {
        return std::as_bytes(std::span(text.data(), text.size()));
    }
};

TEST_F(AtomicFile, CreatesAndReplacesWithoutLeavingTheTemporary) {
    const fs::path target = dir_ / "pipeline_cache_app.bin";
    const std::string first = "first";
    const std::string second(100000, 'x');
    ASSERT_TRUE(write_file_atomically(target, bytes(first)).ok());
    EXPECT_EQ(read(target), first);
    ASSERT_TRUE(write_file_atomically(target, bytes(second)).ok());
    EXPECT_EQ(read(target), second);
    EXPECT_FALSE(fs::exists(dir_ / "pipeline_cache_app.partial"));

    const fs::path temp = dir_ / "settings.txt.new";
    ASSERT_TRUE(write_file_atomically(dir_ / "settings.txt", bytes(first), temp).ok());
    EXPECT_EQ(read(dir_ / "settings.txt"), first);
    EXPECT_FALSE(fs::exists(temp));
}

TEST_F(AtomicFile, FailedRenameKeepsTheOldFileAndRemovesTheTemporary) {
    // A non-empty folder in the target's place cannot be replaced by a file.
    const fs::path target = dir_ / "config.txt";
    fs::create_directories(target / "inside");
    const std::string text = "scene=noise";
    auto result = write_file_atomically(target, bytes(text));
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().message().find("config"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_FALSE(fs::exists(dir_ / "config.partial"));

    // No folder to write the temporary into.
    EXPECT_FALSE(write_file_atomically(dir_ / "missing" / "config.txt", bytes(text)).ok());
}

}  // namespace
