/*
 * Checks how text lines become engine messages, first one line at a time through the parser, then
 * as a whole input through the reader. Both levels turn messages into short strings with describe,
 * so that expected and actual results compare as plain text. The reader tests feed a temporary
 * file in place of the standard input and collect what reached the hub. The reader also depends on
 * the stored settings, which its fixture puts back to the defaults after each test.
 */
#include "background/input/stdin_commands.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "background/input/input_line.h"
#include "settings.h"
#include "support/fresh_process.h"
#include "support/log_capture.h"
#include "support/main_thread_hub.h"

namespace drelvane::background {
namespace {

using core::engine::EngineMessage;
using core::engine::msg::Pointer;
using core::engine::msg::Presence;

// Gives a message as text, with the phase first for a pointer: Pointer{0.25, 0.75, 1, 0} becomes
// "pointer 0 0.250000 0.750000 1.000000". Numbers are compared to six decimals only, as
// std::to_string prints them.
std::string describe(const EngineMessage& message) {
    if (const auto* p = std::get_if<Pointer>(&message.value)) {
        return "pointer " + std::to_string(p->phase) + " " + std::to_string(p->x) + " " +
               std::to_string(p->y) + " " + std::to_string(p->weight);
    }
    if (const auto* p = std::get_if<Presence>(&message.value)) {
        return "presence " + std::to_string(p->state);
    }
    if (message.is<core::engine::msg::Shutdown>()) {
        return "shutdown";
    }
    // No expected string in these tests is "other", so an unexpected kind of message fails the
    // comparison.
    return "other";
}

std::string describe(const std::optional<StdinCommand>& command) {
    if (!command) {
        return "none";
    }
    // Each kind of command is wrapped in an EngineMessage, so parsed commands and sent messages
    // share one wording.
    return std::visit([](const auto& c) { return describe(EngineMessage(c)); }, *command);
}

// Coordinates outside the unit range are accepted and clamped, so "2 -1" gives 1 and 0, while one
// bad word or number rejects the whole line.
TEST(StdinCommand, TheProtocolsLines) {
    const struct {
        std::string line;
        std::string command;
    } cases[] = {
        {"pointer down 0.25 0.75", describe(EngineMessage(Pointer{0.25f, 0.75f, 1.0f, 0}))},
        {"pointer move 2 -1", describe(EngineMessage(Pointer{1.0f, 0.0f, 1.0f, 1}))},
        {"pointer up .5 1e-1", describe(EngineMessage(Pointer{0.5f, 0.1f, 1.0f, 2}))},
        {"pointer cancel +0.5 0.5", describe(EngineMessage(Pointer{0.5f, 0.5f, 1.0f, 3}))},
        {"  pointer\tdown   0.5 0.5  ", describe(EngineMessage(Pointer{0.5f, 0.5f, 1.0f, 0}))},
        {"presence   locked", "presence 2"},
        {"presence unlocked", "presence 3"},
        {"presence screen-off", "presence 0"},
        {"presence\xC2\xA0screen-on", "presence 1"},  // a no-break space separates words too
        // Ignored: unknown words, case, word counts, numbers that are not finite decimals.
        {"pointer tap 0.5 0.5", "none"},
        {"pointer down 0.5", "none"},
        {"pointer down 0.5 0.5 0.5", "none"},
        {"Pointer down 0.5 0.5", "none"},
        {"Presence locked", "none"},
        {"presence Locked", "none"},
        {"presence locked now", "none"},
        {"presence", "none"},
        {"pointer down NaN 0.5", "none"},
        {"pointer down 0.5 inf", "none"},
        {"pointer down -infinity 0.5", "none"},
        {"pointer down 1e39 0.5", "none"},  // beyond f32: infinite
        {"pointer down 0x1 0.5", "none"},
        {"pointer down 0,5 0.5", "none"},
        {"pointer down 0.5 0.5\xff", "none"},
        {"presence lock\xc3", "none"},
        {"", "none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(parse_stdin_command(c.line)), c.command) << '"' << c.line << '"';
    }
}

class StdinReader : public testing::Test {
  protected:
    // Stored settings outlive the fixture, so a test that turned animations off would silence the
    // ones after it.
    void TearDown() override { store_settings(Settings{}); }

    // Runs the reader over `text` and returns what reached the main thread.
    std::vector<std::string> run(const std::string& text, bool child) {
        std::FILE* input = std::tmpfile();
        EXPECT_NE(input, nullptr);
        std::fwrite(text.data(), 1, text.size(), input);
        // A stream needs repositioning between writing and reading, and the reader has to start at
        // the first byte.
        std::rewind(input);
        korvel_test::MainThreadHub hub;
        // Runs on the test's own thread and returns at the end of the input, so the messages can
        // be collected right after it.
        run_stdin_commands(hub.hub(), child, input);
        std::fclose(input);
        std::vector<std::string> sent;
        for (const EngineMessage& message : hub.take()) {
            sent.push_back(describe(message));
        }
        return sent;
    }
};

TEST_F(StdinReader, BadLinesAreSkippedAndAChildShutsDownAtTheEnd) {
    // The first line ends in CR LF and still counts as a command; the NaN and the invalid bytes
    // cost only their own lines.
    const std::string text =
        "presence locked\r\n"
        "pointer down nan 0.5\n"
        "\xff\xfe garbage\n"
        "pointer down 0.25 0.75\n"
        "presence unlocked";  // the last line has no line end
    const std::vector<std::string> expected{
        "presence 2", describe(EngineMessage(Pointer{0.25f, 0.75f, 1.0f, 0})), "presence 3"};
    std::vector<std::string> child = expected;
    // The child flag makes the only difference between the two runs: a shutdown after the last
    // command.
    child.push_back("shutdown");
    EXPECT_EQ(run(text, true), child);
    EXPECT_EQ(run(text, false), expected);
}

TEST_F(StdinReader, TheSettingsGateEachKindOfLine) {
    const std::string text = "pointer down 0.5 0.5\npresence locked\n";
    const std::string pointer = describe(EngineMessage(Pointer{0.5f, 0.5f, 1.0f, 0}));
    const struct {
        bool touch;
        bool unlock;
        float motion;
        std::vector<std::string> sent;
    } cases[] = {
        {true, true, 1.0f, {pointer, "presence 2"}},
        {false, true, 1.0f, {"presence 2"}},
        {true, false, 1.0f, {pointer}},
        {true, true, 0.0f, {}},  // stopped motion turns both off
    };
    for (const auto& c : cases) {
        Settings settings;
        settings.touch_animation = c.touch;
        settings.unlock_animation = c.unlock;
        settings.motion = c.motion;
        // Has to come before the run, because the reader takes the settings from the store and not
        // as an argument.
        store_settings(settings);
        EXPECT_EQ(run(text, false), c.sent) << c.touch << c.unlock << c.motion;
    }
}

// Input without line ends must not grow the reader: an overlong line goes whole, with one
// warning, and the lines around it still count.
TEST_F(StdinReader, ALineOverTheLimitIsDroppedWholeWithOneWarning) {
    // Has to exist before the reader runs in order to catch its warnings.
    korvel_test::TargetLogCapture log("drelvane::background::input");
    const std::string huge(3 * kMaxInputLine + 7, 'x');
    // The command after the long run of x belongs to the same line, so it must vanish with it:
    // "presence 3" may not appear among the messages.
    const std::string text = "presence locked\n" + huge + " presence unlocked\n" +
                             "presence screen-off\n" + huge;  // the last one has no line end
    EXPECT_EQ(run(text, true), (std::vector<std::string>{"presence 2", "presence 0", "shutdown"}));
    // One warning for each of the two long lines, although each is more than three times the
    // limit.
    EXPECT_EQ(korvel_test::count_containing(log.lines(), "dropped"), 2);
    // The reported size covers the whole line: the 19 extra bytes are " presence unlocked" with
    // its leading space, 18, and the line end.
    EXPECT_TRUE(log.contains(fmt::format("input: a line of {} bytes is over {} bytes long, dropped",
                                         huge.size() + 19, kMaxInputLine)));
}

}  // namespace
}  // namespace drelvane::background
