#include "platform/atomic_file.h"

#include "platform/process.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using core::platform::temporary_path_for;
using core::platform::write_file_atomically;

class AtomicFile : public korvel_test::ScratchDirTest {
  protected:
    AtomicFile() : ScratchDirTest("korvel_atomic_") {}

    static std::span<const std::byte> bytes(const std::string& text) {
        return std::as_bytes(std::span(text.data(), text.size()));
    }

    // The temporaries a save may leave in `folder`.
    static std::vector<std::string> partials(const fs::path& folder) {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().extension() == ".partial") {
                found.push_back(entry.path().filename().string());
            }
        }
        return found;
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
    EXPECT_TRUE(partials(dir_).empty());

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
    EXPECT_TRUE(partials(dir_).empty());

    // No folder to write the temporary into.
    EXPECT_FALSE(write_file_atomically(dir_ / "missing" / "config.txt", bytes(text)).ok());
}

// Several threads (or processes: the names hold both ids) saving one file at once each write
// a temporary of their own, so no save renames away another's file or fails on a missing one.
TEST_F(AtomicFile, ConcurrentSavesAllLandAndLeaveNoTemporary) {
    const fs::path target = dir_ / "settings.txt";
    std::vector<std::string> versions;
    for (int i = 0; i < 4; ++i) {
        versions.push_back(std::string(20000 + 1000 * i, static_cast<char>('a' + i)));
    }
    std::atomic<int> failed{0};
    std::vector<std::string> failures(versions.size());
    std::vector<std::thread> savers;
    for (std::size_t i = 0; i < versions.size(); ++i) {
        savers.emplace_back([&, i] {
            for (int n = 0; n < 50; ++n) {
                auto written = write_file_atomically(target, bytes(versions[i]));
                if (!written.ok()) {
                    ++failed;
                    failures[i] = written.error().description();
                }
            }
        });
    }
    for (auto& saver : savers) {
        saver.join();
    }
    EXPECT_EQ(failed.load(), 0) << testing::PrintToString(failures);
    EXPECT_NE(std::find(versions.begin(), versions.end(), read(target)), versions.end());
    EXPECT_TRUE(partials(dir_).empty()) << testing::PrintToString(partials(dir_));
}

// A save killed before its rename leaves its temporary; the next save of the same file removes
// the ones whose process has ended and leaves those of running processes alone.
TEST_F(AtomicFile, TemporariesOfEndedProcessesAreRemoved) {
    const fs::path target = dir_ / "config.txt";
    // Above any process id the system hands out.
    const fs::path abandoned = dir_ / "config.txt.2147483000-12.partial";
    const fs::path running =
        dir_ / ("config.txt." + std::to_string(core::platform::process_id()) + "-1.partial");
    const fs::path other_file = dir_ / "settings.txt.2147483000-12.partial";
    for (const fs::path& leftover : {abandoned, running, other_file}) {
        std::ofstream(leftover) << "half";
    }
    ASSERT_TRUE(write_file_atomically(target, bytes("Fire")).ok());
    EXPECT_EQ(read(target), "Fire");
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(other_file));
    EXPECT_EQ(temporary_path_for(target).parent_path(), dir_);
}

#ifndef _WIN32
// A settings file kept elsewhere (a dotfiles repository) and linked into the data directory:
// a save writes the link's target, beside it, and the link stays.
TEST_F(AtomicFile, ALinkedFileIsWrittenThroughTheLink) {
    fs::create_directories(dir_ / "dotfiles");
    fs::create_directories(dir_ / "data");
    std::ofstream(dir_ / "dotfiles" / "settings.txt") << "old";
    // Relative links are relative to the link's folder; chains are followed to their end.
    fs::create_symlink("../dotfiles/settings.txt", dir_ / "data" / "middle.txt");
    fs::create_symlink("middle.txt", dir_ / "data" / "settings.txt");
    ASSERT_TRUE(write_file_atomically(dir_ / "data" / "settings.txt", bytes("new")).ok());
    EXPECT_TRUE(fs::is_symlink(dir_ / "data" / "settings.txt"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "data" / "middle.txt"));
    EXPECT_EQ(read(dir_ / "dotfiles" / "settings.txt"), "new");
    EXPECT_TRUE(partials(dir_ / "data").empty());
    EXPECT_TRUE(partials(dir_ / "dotfiles").empty());

    // A link to a file not made yet makes it.
    fs::create_symlink("../dotfiles/config.txt", dir_ / "data" / "config.txt");
    ASSERT_TRUE(write_file_atomically(dir_ / "data" / "config.txt", bytes("Fire")).ok());
    EXPECT_TRUE(fs::is_symlink(dir_ / "data" / "config.txt"));
    EXPECT_EQ(read(dir_ / "dotfiles" / "config.txt"), "Fire");
}

// What is not a regular file at the end of the links is the user's, not ours to replace: the
// save fails with the path and leaves it, and the link, as they were.
TEST_F(AtomicFile, NeverReplacesWhatIsNotARegularFile) {
    const fs::path loop = dir_ / "loop.bin";
    fs::create_symlink("loop.bin", loop);
    const fs::path device = dir_ / "zero.txt";
    fs::create_symlink("/dev/zero", device);
    const fs::path pipe = dir_ / "pipe.txt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    for (const fs::path& target : {loop, device, pipe}) {
        SCOPED_TRACE(target.filename().string());
        auto written = write_file_atomically(target, bytes("data"));
        ASSERT_FALSE(written.ok());
        EXPECT_NE(written.error().description().find(target.parent_path().string()),
                  std::string::npos)
            << written.error().description();
    }
    EXPECT_TRUE(fs::is_symlink(loop));
    EXPECT_EQ(fs::read_symlink(device), "/dev/zero");
    EXPECT_TRUE(fs::is_character_file("/dev/zero"));
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_TRUE(partials(dir_).empty());
    EXPECT_TRUE(partials("/dev").empty());
}
#endif

}  // namespace
