#include "text_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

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

// The bounds hold exactly, also where a line or the limit falls across two reads.
TEST_F(TextFileTest, LinesAreReadWithinTheirBounds) {
    using Lines = std::vector<std::string>;
    const std::string wide(20000, 'w');  // longer than one read
    const struct {
        const char* name;
        std::string text;
        std::size_t max_line;
        std::size_t max_total;
        Lines lines;
        std::vector<std::size_t> long_lines;
        bool cut;
    } cases[] = {
        {"plain", "a\n\nb", 4, 100, {"a", "", "b"}, {}, false},
        {"at the line limit", "abcd\nabcde\nx\n", 4, 100, {"abcd", "x"}, {2}, false},
        {"long last line", "x\nabcde", 4, 100, {"x"}, {2}, false},
        {"across reads", wide + "\n" + wide + "w\nz", 20000, 1u << 20, {wide, "z"}, {2}, false},
        {"ends at the total", "ab\ncd\n", 4, 6, {"ab", "cd"}, {}, false},
        {"goes on past it", "ab\ncd\nef\n", 4, 6, {"ab", "cd"}, {}, true},
        {"limit splits a line", "ab\ncdef\n", 4, 5, {"ab"}, {}, true},
    };
    for (const auto& c : cases) {
        std::ofstream(dir_ / "lines", std::ios::binary | std::ios::trunc) << c.text;
        auto read = read_text_lines(dir_ / "lines", c.max_line, c.max_total);
        ASSERT_TRUE(read.ok()) << c.name;
        EXPECT_EQ(read->lines, c.lines) << c.name;
        EXPECT_EQ(read->long_lines, c.long_lines) << c.name;
        EXPECT_EQ(read->cut, c.cut) << c.name;
    }
    EXPECT_FALSE(read_text_lines(dir_ / "missing", 4, 100).ok());
}

}  // namespace
}  // namespace drelvane
