#include "background/input/input_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace drelvane::background {
namespace {

struct Read {
    std::string text;
    std::size_t bytes;
    bool too_long;
    bool operator==(const Read&) const = default;
};

void PrintTo(const Read& r, std::ostream* os) {
    *os << '"' << r.text << "\" " << r.bytes << (r.too_long ? " too long" : "");
}

// Every line of `text` as the reader hands it out.
std::vector<Read> read_all(const std::string& text, std::size_t max) {
    std::FILE* input = std::tmpfile();
    EXPECT_NE(input, nullptr);
    std::fwrite(text.data(), 1, text.size(), input);
    std::rewind(input);
    std::vector<Read> lines;
    while (auto line = read_input_line(input, max)) {
        lines.push_back({line->text, line->bytes, line->too_long});
    }
    std::fclose(input);
    return lines;
}

TEST(InputLine, LinesUpToTheLimitAreKeptLongerOnesReadThroughAndDropped) {
    const std::size_t max = 8;
    const struct {
        std::string text;
        std::vector<Read> lines;
    } cases[] = {
        {"", {}},
        {"a\n\nb", {{"a\n", 2, false}, {"\n", 1, false}, {"b", 1, false}}},
        {"12345678\n", {{"12345678\n", 9, false}}},  // exactly the limit
        {"123456789\nok\n", {{"", 10, true}, {"ok\n", 3, false}}},
        {"123456789", {{"", 9, true}}},      // over the limit at the end of the input
        {"12345678\r\n", {{"", 10, true}}},  // the CR counts, it is still in the line
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_all(c.text, max), c.lines) << '"' << c.text << '"';
    }
}

TEST(InputLine, InputWithoutLineEndsIsReadThroughKeepingNothing) {
    const std::string endless(8u << 20, 'x');  // 8 MiB without a line end
    const auto lines = read_all(endless + "\npresence locked\n", kMaxInputLine);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].too_long);
    EXPECT_EQ(lines[0].bytes, endless.size() + 1);
    EXPECT_EQ(lines[0].text.capacity(), std::string().capacity());
    EXPECT_EQ(lines[1].text, "presence locked\n");
}

}  // namespace
}  // namespace drelvane::background
