/*
 * Checks how the data folder is chosen, and the process-wide state behind the executable path, the
 * data folder and logged deletions. The choice is tested by handing resolve_data_dir a filled-in
 * set of sources and spoiling one or two of them, so that it falls from the override to the
 * executable's folder, then to the local application data and last to the temporary folder. What
 * is recorded once per process is tested in a fresh process instead, which leaves its findings in
 * a file under scratch() for the test to read afterwards.
 */
#include "platform/io.h"

#include "platform/executable_path.h"
#include "platform/folders.h"
#include "platform/logger.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "support/fresh_process.h"
#include "util/panic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using core::platform::DataDirSources;
using core::platform::resolve_data_dir;
using korvel_test::read_lines;
using korvel_test::read_text;
using korvel_test::write_text;

// Ends up in the name of the probe file, so a fixed value lets a test occupy ".write_probe_4242"
// beforehand.
constexpr std::uint32_t kPid = 4242;

// A folder that is missing or unreadable also gives false, since the error code leaves the
// iterator at its end; callers check separately that the folder exists.
bool has_probe(const fs::path& dir) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (entry.path().filename().string().starts_with(".write_probe_")) {
            return true;
        }
    }
    return false;
}

class ResolveDataDir : public korvel_test::FreshProcessTest {
  protected:
    void SetUp() override {
        FreshProcessTest::SetUp();
        exe_ = scratch() / "exe";
        fs::create_directories(exe_);
        // A file where a folder would have to be: nothing can be created beneath it.
        write_text(scratch() / "blocker", "x");
        // Left uncreated on purpose, unlike the other two: a test checks that resolving does not
        // create it.
        local_ = scratch() / "local";
        temp_ = scratch() / "temp";
        fs::create_directories(temp_);
    }

    // A set in which everything but the override is usable; each test then changes only what it is
    // about.
    DataDirSources sources() const {
        DataDirSources s;
        s.exe_dir = exe_;
        s.exe_file = exe_ / "drelvane.exe";
        s.local_app_data = local_;
        s.temp_dir = temp_;
        s.process_id = kPid;
        return s;
    }

    // The parent is a regular file, so creating this folder fails even for root, whom a read-only
    // folder would not stop.
    fs::path blocked_exe_dir() const { return scratch() / "blocker" / "bin"; }

    fs::path exe_;
    fs::path local_;
    fs::path temp_;
};

TEST_F(ResolveDataDir, OverrideIsTakenUnchangedAndNotCreated) {
    DataDirSources s = sources();
    s.override_dir = scratch() / "custom" / "data";
    s.exe_dir.reset();  // not needed when the override applies
    EXPECT_EQ(resolve_data_dir(s), scratch() / "custom" / "data");
    EXPECT_FALSE(fs::exists(scratch() / "custom"));
}

TEST_F(ResolveDataDir, EmptyOverrideFallsToWritableExecutableFolder) {
    DataDirSources s = sources();
    // Present but empty, which has to count as no override rather than as a path.
    s.override_dir = fs::path();
    EXPECT_EQ(resolve_data_dir(s), exe_ / "tmp");
    EXPECT_TRUE(fs::is_directory(exe_ / "tmp"));
    EXPECT_FALSE(has_probe(exe_ / "tmp"));
}

TEST_F(ResolveDataDir, UnwritableExecutableFolderFallsToLocalAppData) {
    DataDirSources s = sources();
    s.exe_dir = blocked_exe_dir();
    EXPECT_EQ(resolve_data_dir(s), local_ / "drelvane");
    EXPECT_FALSE(fs::exists(local_));  // the caller creates it
}

TEST_F(ResolveDataDir, ProbeThatCannotBeOpenedFallsToLocalAppData) {
    // A folder in the probe's place: "tmp" exists but the probe file cannot be opened.
    fs::create_directories(exe_ / "tmp" / (".write_probe_" + std::to_string(kPid)));
    // Works only because sources() carries the same kPid as the folder's name; with another id the
    // probe would open and the result would be exe_ / "tmp".
    EXPECT_EQ(resolve_data_dir(sources()), local_ / "drelvane");
}

TEST_F(ResolveDataDir, StemOfTheExecutableNamesTheFallbackFolder) {
    struct Case {
        std::optional<fs::path> exe_file;
        std::string stem;
    };
    // The last two have no stem to use: one has no path at all, and "/opt/app/" ends in a
    // separator and so has an empty file name. Both take the fixed name "korvel".
    const Case cases[] = {
        {fs::path("/opt/app/korvel_picker.exe"), "korvel_picker"},
        {fs::path("/opt/app/drelvane"), "drelvane"},
        {std::nullopt, "korvel"},
        {fs::path("/opt/app/"), "korvel"},
    };
    for (const Case& c : cases) {
        DataDirSources s = sources();
        s.exe_dir = blocked_exe_dir();
        s.exe_file = c.exe_file;
        EXPECT_EQ(resolve_data_dir(s), local_ / c.stem) << c.stem;
    }
}

TEST_F(ResolveDataDir, LastResortIsTheTemporaryFolder) {
    DataDirSources s = sources();
    s.exe_dir = blocked_exe_dir();
    // Absent and empty must both be passed over. Outside Windows the second round also meets the
    // folder that the first one created and must accept it.
    for (const auto& local : {std::optional<fs::path>(), std::optional<fs::path>(fs::path())}) {
        s.local_app_data = local;
        const fs::path dir = resolve_data_dir(s).value_or(fs::path());
#if defined(_WIN32)
        EXPECT_EQ(dir, temp_ / "drelvane");
#else
        // The user id keeps users who share one temporary folder apart, and the owner-only mode
        // keeps the others out.
        EXPECT_EQ(dir, temp_ / ("drelvane-" + std::to_string(core::platform::user_id())));
        EXPECT_TRUE(fs::is_directory(dir));
        EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
    }
}

TEST_F(ResolveDataDir, ExecutableFolderNeededButNeverRecordedStopsTheThread) {
    DataDirSources s = sources();
    // With no override either, the executable's folder is really needed, so its absence must panic
    // rather than fall through to the next source.
    s.exe_dir.reset();
    try {
        (void)resolve_data_dir(s);
        FAIL() << "no panic";
    } catch (const core::util::Panic& panic) {
        EXPECT_STREQ(panic.what(), "io::init_exe_path() must be called before get_exe_path()");
    }
}

using IoProcess = korvel_test::FreshProcessTest;

TEST_F(IoProcess, ExecutablePathIsRecordedOnce) {
    const fs::path out = scratch() / "result.txt";
    KORVEL_IN_FRESH_PROCESS([&] {
        std::string text;
        try {
            (void)core::platform::get_exe_path();
        } catch (const core::util::Panic& panic) {
            text += panic.what();
        }
        core::platform::init_exe_path();
        // The repeated call must be harmless: no panic, and the same path afterwards.
        core::platform::init_exe_path();
        // The line break puts the panic's text on the first line and the path on the second;
        // without a panic the first line would be empty and the comparison would fail.
        text += "\n" + core::platform::path_to_utf8(core::platform::get_exe_path());
        write_text(out, text);
    }());
    const auto lines = read_lines(out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "io::init_exe_path() must be called before get_exe_path()");
    EXPECT_EQ(core::platform::path_from_utf8(lines[1]),
              core::platform::executable_path().value().parent_path());
}

TEST_F(IoProcess, DataDirBesideTheExecutableIsResolvedOnce) {
    const fs::path out = scratch() / "result.txt";
    KORVEL_IN_FRESH_PROCESS([&] {
        core::platform::set_env_var("KORVEL_DATA_DIR", "");
        core::platform::init_exe_path();
        const fs::path first = core::platform::data_dir();
        // Set only after the first call, so a second look at the environment would show up as
        // "elsewhere".
        core::platform::set_env_var("KORVEL_DATA_DIR", "elsewhere");
        const fs::path second = core::platform::data_dir();
        write_text(
            out, core::platform::path_to_utf8(first) + "\n" + core::platform::path_to_utf8(second));
    }());
    const auto lines = read_lines(out);
    ASSERT_EQ(lines.size(), 2u);
    // This is the real folder of the test executable, not the scratch one, so it has to be
    // writable for the test to pass.
    const fs::path expected = core::platform::executable_path().value().parent_path() / "tmp";
    EXPECT_EQ(core::platform::path_from_utf8(lines[0]), expected);
    EXPECT_EQ(lines[1], lines[0]);
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_FALSE(has_probe(expected));
}

TEST_F(IoProcess, DeleteFileLogsEveryFailure) {
    const fs::path data = scratch() / "data";
    const fs::path present = scratch() / "present.txt";
    const fs::path missing = scratch() / "missing.txt";
    KORVEL_IN_FRESH_PROCESS([&] {
        write_text(present, "x");
        // Has to come before init_logger, because it decides where log.txt is created.
        core::platform::set_env_var("KORVEL_DATA_DIR", core::platform::path_to_utf8(data));
        auto guard = core::platform::init_logger("log.txt");
        core::platform::delete_file(present);
        core::platform::delete_file(missing);
        guard.reset();
    }());
    EXPECT_FALSE(fs::exists(present));
    const auto lines = read_lines(data / "log.txt");
    // Counted without a path, so a failure wrongly logged for the file that was present would make
    // it two.
    EXPECT_EQ(korvel_test::count_containing(lines, "Failed to delete file at"), 1)
        << read_text(data / "log.txt");
    EXPECT_EQ(
        korvel_test::count_containing(
            lines, "Failed to delete file at " + core::platform::path_to_utf8(missing) + ": "),
        1);
    EXPECT_EQ(korvel_test::count_containing(lines, " error core::util::io "), 1);
}

}  // namespace
