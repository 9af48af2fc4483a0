/*
 * Drives the shader watcher by hand, with its compiler, pause and reload target replaced by
 * callbacks into the fixture. A test writes sources and compiled bytes, calls start() to take the
 * first state, changes file times and calls poll() for one pass. A pass with changes pauses once,
 * compiles the affected stages in path order and hands over old and new bytes for those that
 * differ, but only if no compile failed. The callbacks log into the fixture, and the tests read
 * those logs right after poll().
 */
#include "vulkan/hot_reload_watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/path_text.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"

namespace core::vulkan {
namespace {

namespace fs = std::filesystem;
using korvel_test::TargetLogCapture;

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// A path as the change log line quotes it.
std::string escaped(const fs::path& path) {
    std::string text;
    // Backslashes and quotes get a backslash in front, so a Windows path matches the log text too.
    for (char c : platform::path_to_utf8(path)) {
        if (c == '\\' || c == '"') {
            text += '\\';
        }
        text += c;
    }
    return text;
}

std::string text_of(const util::SharedBytes& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
}

// A watched folder whose files get explicit modification times, so a pass sees exactly the
// changes a test makes, and a compiler that answers from a table.
class ShaderWatcherTest : public korvel_test::ScratchDirTest {
  protected:
    ShaderWatcherTest() : ScratchDirTest("korvel_hot_watch_") {}

    void SetUp() override {
        ScratchDirTest::SetUp();
        folder_ = dir_ / "shaders";
        fs::create_directories(folder_);
        // Starting an hour back keeps the counted times in the past, clear of the current clock.
        base_time_ = fs::file_time_type::clock::now() - std::chrono::hours(1);
    }

    // Writes the file and gives it a time no earlier write had.
    fs::path write(const std::string& name, std::string_view text) {
        const fs::path path = folder_ / name;
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << text;
        }
        touch(path);
        return path;
    }
    void touch(const fs::path& path) {
        // Whole-second steps stay distinct even on a file system that stores coarse times.
        fs::last_write_time(path, base_time_ + std::chrono::seconds(++ticks_));
    }
    // The compiled bytes the running pipelines use for a source.
    void compiled(const std::string& source, std::string_view bytes) {
        std::ofstream out(folder_ / (source + ".spv"), std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    ShaderWatcher& watcher() {
        // The watcher is built on first use and then kept, so what it remembers carries over from
        // one poll to the next. Its callbacks read the fixture's members at call time, which lets
        // a test change outputs_ or during_pause_ between polls.
        if (!watcher_) {
            watcher_.emplace(
                std::vector<fs::path>{folder_},
                [this](util::SharedBytes old_spirv, util::SharedBytes new_spirv) {
                    reloads_.push_back(text_of(old_spirv) + " -> " + text_of(new_spirv));
                },
                [this](const fs::path& source) -> util::Result<std::vector<std::uint8_t>> {
                    const std::string name = source.filename().string();
                    compiled_.push_back(name);
                    const auto output = outputs_.find(name);
                    // A source with no entry fails just like one whose entry is nullopt, so a test
                    // must list each source it expects to compile.
                    if (output == outputs_.end() || !output->second) {
                        return util::Error::text("syntax error in " + name);
                    }
                    return bytes_of(*output->second);
                },
                [this](std::chrono::milliseconds) {
                    // Nothing sleeps here; the pause is counted, and the hook can change files at
                    // the moment a real watcher would be waiting.
                    ++pauses_;
                    if (during_pause_) {
                        during_pause_();
                    }
                },
                [](const fs::path& source) {
                    fs::path beside = source;
                    // The suffix is added to the full name, giving a.vert.spv, the same name
                    // compiled() writes.
                    beside += ".spv";
                    return beside;
                });
        }
        return *watcher_;
    }

    // The reloads handed out since the last call, as "old -> new".
    std::vector<std::string> reloads() { return std::exchange(reloads_, {}); }
    // The sources compiled since the last call, in order.
    std::vector<std::string> compiled_sources() { return std::exchange(compiled_, {}); }

    fs::path folder_;
    // Maps a file name to the bytes its next compile gives, or to nullopt for a syntax error.
    std::map<std::string, std::optional<std::string>> outputs_;
    std::function<void()> during_pause_;
    // Counts every pause since the fixture was made; unlike the two logs, it is not cleared by
    // reading.
    int pauses_ = 0;

  private:
    std::optional<ShaderWatcher> watcher_;
    std::vector<std::string> compiled_;
    std::vector<std::string> reloads_;
    fs::file_time_type base_time_;
    int ticks_ = 0;
};

TEST_F(ShaderWatcherTest, StartUpWatchesShaderFilesOnlyAndAQuietPollDoesNothing) {
    write("a.vert", "void main() {}");
    compiled("a.vert", "A0");
    write("b.frag", "void main() {}");
    write("common.glsl", "");
    write("notes.txt", "");
    fs::create_directories(folder_ / "nested");
    write("nested/c.vert", "void main() {}");
    fs::create_directories(folder_ / "folder.frag");

    TargetLogCapture log("core::base::hot_reload");
    watcher().start();
    watcher().poll();

    // The three are a.vert, b.frag and common.glsl. The text file, the file in the nested folder
    // and the directory named like a shader are left out.
    EXPECT_TRUE(log.contains("shader hot reload watching 3 file(s) in 1 dir(s)"));
    EXPECT_TRUE(compiled_sources().empty());
    EXPECT_EQ(pauses_, 0);
    EXPECT_TRUE(reloads().empty());
}

TEST_F(ShaderWatcherTest, ChangedIncludeRecompilesEveryIncluderInPathOrder) {
    write("b.frag", "#include \"common.glsl\"\nvoid main() {}");
    compiled("b.frag", "B0");
    write("a.vert", "  #include \"common.glsl\"\r\nvoid main() {}");
    compiled("a.vert", "A0");
    write("c.vert", "void main() {}");
    compiled("c.vert", "C0");
    const fs::path common = write("common.glsl", "// v1");
    watcher().start();

    TargetLogCapture log("core::base::hot_reload");
    // c.vert does not include the changed file. Its entry differs from its running bytes, so
    // compiling it by mistake would show up as an extra reload.
    outputs_ = {{"a.vert", "A1x"}, {"b.frag", "B0"}, {"c.vert", "C1"}};
    touch(common);
    watcher().poll();

    // b.frag was written first, so this order comes from sorting by path and not from creation.
    EXPECT_EQ(compiled_sources(), (std::vector<std::string>{"a.vert", "b.frag"}));
    // b.frag came out as its running bytes, so only a.vert goes to the render thread.
    EXPECT_EQ(reloads(), std::vector<std::string>{"A0 -> A1x"});
    EXPECT_EQ(pauses_, 1);
    EXPECT_TRUE(log.contains("shader sources changed: [\"" + escaped(common) + "\"]"));
    // The sizes are those of "A0" and "A1x"; the lengths differ so that a swap of old and new
    // would be noticed.
    EXPECT_TRUE(log.contains("recompiled (2 -> 3 bytes)"));

    // The bytes just sent are what the next change replaces.
    outputs_["a.vert"] = "A2";
    touch(common);
    watcher().poll();
    EXPECT_EQ(reloads(), std::vector<std::string>{"A1x -> A2"});
}

TEST_F(ShaderWatcherTest, OneFailedCompileHoldsBackTheWholePass) {
    const fs::path a = write("a.vert", "void main() {}");
    compiled("a.vert", "A0");
    const fs::path b = write("b.vert", "void main() {");
    compiled("b.vert", "B0");
    watcher().start();

    TargetLogCapture log("core::base::hot_reload");
    outputs_ = {{"a.vert", "A1"}, {"b.vert", std::nullopt}};
    touch(a);
    touch(b);
    watcher().poll();

    // a.vert compiled without error, yet its new bytes are held back because b.vert failed in the
    // same pass.
    EXPECT_EQ(compiled_sources(), (std::vector<std::string>{"a.vert", "b.vert"}));
    EXPECT_TRUE(reloads().empty());
    const auto lines = log.lines();
    ASSERT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("failed to compile") != std::string::npos;
                            }),
              1);
    EXPECT_TRUE(
        log.contains("b.vert failed to compile, keeping the running version:\n"
                     "syntax error in b.vert"));

    // The failed pass recorded both times: fixing b compiles b alone.
    outputs_["b.vert"] = "B1";
    touch(b);
    watcher().poll();
    EXPECT_EQ(compiled_sources(), std::vector<std::string>{"b.vert"});
    EXPECT_EQ(reloads(), std::vector<std::string>{"B0 -> B1"});

    // a still runs its old bytes, so its next change replaces those.
    touch(a);
    watcher().poll();
    // The old side is A0, not A1: the bytes compiled in the failed pass were never sent and so
    // must not count as running.
    EXPECT_EQ(reloads(), std::vector<std::string>{"A0 -> A1"});
}

TEST_F(ShaderWatcherTest, ASourceWithoutCompiledBytesIsSentFromItsSecondChangeOn) {
    watcher().start();

    // Appearing is its first change.
    outputs_ = {{"new.frag", "N1"}};
    const fs::path added = write("new.frag", "void main() {}");
    watcher().poll();
    EXPECT_EQ(compiled_sources(), std::vector<std::string>{"new.frag"});
    // There are no old bytes to name what should be replaced, so nothing is sent. N1 is still
    // remembered and becomes the old side of the next change.
    EXPECT_TRUE(reloads().empty());

    outputs_["new.frag"] = "N2";
    touch(added);
    watcher().poll();
    EXPECT_EQ(reloads(), std::vector<std::string>{"N1 -> N2"});
}

TEST_F(ShaderWatcherTest, ChangesDuringTheSettlePauseBelongToThatPass) {
    const fs::path a = write("a.vert", "void main() {}");
    compiled("a.vert", "A0");
    const fs::path include = write("lib.inc", "");
    watcher().start();

    outputs_ = {{"a.vert", "A1"}};
    // The hook moves both times on after the change was noticed but before the pass goes on, like
    // an editor that saves several files in a row.
    during_pause_ = [&] {
        touch(a);
        touch(include);
    };
    touch(a);
    watcher().poll();
    EXPECT_EQ(compiled_sources(), std::vector<std::string>{"a.vert"});
    EXPECT_EQ(reloads(), std::vector<std::string>{"A0 -> A1"});

    during_pause_ = nullptr;
    watcher().poll();
    EXPECT_TRUE(compiled_sources().empty());
    // The count is still the one from the first poll, so the second saw no change and did not even
    // pause. The times taken after the pause are the ones it compared with.
    EXPECT_EQ(pauses_, 1);
    EXPECT_TRUE(reloads().empty());
}

}  // namespace
}  // namespace core::vulkan
