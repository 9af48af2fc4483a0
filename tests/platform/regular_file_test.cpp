// What a user may leave where the program expects one of its files: the reader takes a regular
// file and refuses everything else at once, naming the path.

#include "platform/regular_file.h"

#include "support/extend_file.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using core::platform::read_regular_file;
using core::platform::RegularFile;

class RegularFileTest : public korvel_test::ScratchDirTest {
  protected:
    RegularFileTest() : ScratchDirTest("korvel_regular_file_") {}

    static void write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
};

TEST_F(RegularFileTest, ReadsARegularFileAndRefusesAnythingElse) {
    constexpr std::size_t kLimit = 100;
    const struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::optional<std::string> want;  // none: an error naming the path
        const char* why = "";             // part of the error
    } cases[] = {
        {"text", [](const fs::path& p) { write(p, "theme=light\n"); }, "theme=light\n"},
        {"empty", [](const fs::path& p) { write(p, ""); }, ""},
        {"at the limit", [](const fs::path& p) { write(p, std::string(kLimit, 'x')); },
         std::string(kLimit, 'x')},
        {"past the limit", [](const fs::path& p) { write(p, std::string(kLimit + 1, 'x')); },
         std::nullopt, "more than 100 bytes"},
        // Claims a gigabyte, holds nothing: refused by its size, nothing is read.
        {"sparse gigabyte",
         [](const fs::path& p) {
             write(p, "");
             korvel_test::extend_file(p, std::uintmax_t{1} << 30);
         },
         std::nullopt, "more than 100 bytes"},
        {"missing", [](const fs::path&) {}, std::nullopt},
        {"folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }, std::nullopt},
#ifndef _WIN32
        {"link to a file",
         [](const fs::path& p) {
             write(fs::path(p) += ".target", "linked");
             fs::create_symlink(p.filename().string() + ".target", p);
         },
         "linked"},
        // With no writer, opening a pipe for reading would wait for ever.
        {"named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         std::nullopt, "not a regular file"},
        // Never ends: read whole, it would fill the memory.
        {"link to dev zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         std::nullopt, "not a regular file"},
        {"link loop",
         [](const fs::path& p) {
             fs::create_symlink(p.filename().string() + ".other", p);
             fs::create_symlink(p.filename(), fs::path(p) += ".other");
         },
         std::nullopt},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir_ / c.name;
        c.make(path);
        const auto started = std::chrono::steady_clock::now();
        const auto text = read_regular_file(path, kLimit);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        if (c.want) {
            ASSERT_TRUE(text.ok()) << text.error().description();
            EXPECT_EQ(*text, *c.want);
        } else {
            ASSERT_FALSE(text.ok()) << "read " << text->size() << " bytes";
            const std::string error = text.error().description();
            EXPECT_NE(error.find(path.string()), std::string::npos) << error;
            EXPECT_NE(error.find(c.why), std::string::npos) << error;
        }
    }
}

// The pipeline cache reads its header first and the rest after it.
TEST_F(RegularFileTest, ReadsInPartsUpToTheEnd) {
    write(dir_ / "cache", "0123456789");
    auto file = RegularFile::open(dir_ / "cache");
    ASSERT_TRUE(file.ok()) << file.error().description();
    EXPECT_EQ(file->size(), 10u);
    std::vector<std::byte> buffer(4);
    EXPECT_EQ(file->read(buffer).value_or(0), 4u);
    EXPECT_EQ(static_cast<char>(buffer[3]), '3');
    buffer.resize(100);
    EXPECT_EQ(file->read(buffer).value_or(0), 6u);
    EXPECT_EQ(static_cast<char>(buffer[0]), '4');
    EXPECT_EQ(file->read(buffer).value_or(1), 0u);
}

}  // namespace
