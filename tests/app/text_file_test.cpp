#include "text_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "support/scratch_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace drelvane {
namespace {

class TextFileTest : public korvel_test::ScratchDirTest {
  protected:
    TextFileTest() : ScratchDirTest("korvel_text_file_") {}
};

// Every reader of the data directory's small files (settings, config, process id) goes through
// here; a file it cannot read is none, never an exception nor a wait.
TEST_F(TextFileTest, AFileThatCannotBeReadIsNone) {
    const std::string big(10000, 'x');  // more than one read
    std::ofstream(dir_ / "text", std::ios::binary) << "Fire\r\n";
    std::ofstream(dir_ / "big", std::ios::binary) << big;
    std::ofstream(dir_ / "latin1", std::ios::binary) << "caf\xe9";
    std::ofstream(dir_ / "empty", std::ios::binary);
    std::filesystem::create_directories(dir_ / "folder");
    std::ofstream(dir_ / "too big", std::ios::binary) << std::string(kSmallFileLimit + 1, 'x');
#ifndef _WIN32
    // Opened for reading without a writer, a pipe would keep the reader waiting.
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0644), 0);
#endif

    const struct {
        const char* name;
        std::optional<std::string> want;
    } cases[] = {
        {"text", "Fire\r\n"}, {"big", big},   {"empty", ""},   {"latin1", {}},
        {"missing", {}},      {"folder", {}}, {"too big", {}},
#ifndef _WIN32
        {"pipe", {}},
#endif
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_utf8_file(dir_ / c.name), c.want) << c.name;
    }
}

}  // namespace
}  // namespace drelvane
