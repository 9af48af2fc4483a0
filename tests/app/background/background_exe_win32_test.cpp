// The desktop host's one-shot commands of the built drelvane.exe, under wine on the Windows
// build: a GUI program whose texts must still reach the streams it was given.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/autostart.h"
#include "platform/environment.h"
#include "platform/executable_path.h"
#include "platform/monitors.h"
#include "platform/run_program.h"
#include "support/scratch_dir.h"

namespace {

class BackgroundExe : public korvel_test::ScratchDirTest {
  protected:
    BackgroundExe() : ScratchDirTest("drelvane_background_exe_") {}
    void SetUp() override {
        ScratchDirTest::SetUp();
        core::platform::set_env_var("KORVEL_DATA_DIR", dir_.string());
    }
    void TearDown() override {
        core::platform::unset_env_var("KORVEL_DATA_DIR");
        ScratchDirTest::TearDown();
    }
    // The C runtime writes line ends as CR LF in text mode; the texts are compared without.
    static std::string lf(std::string text) {
        std::erase(text, '\r');
        return text;
    }
    static core::platform::ProgramOutput run(std::vector<std::filesystem::path> args) {
        const auto exe = core::platform::executable_path();
        const auto drelvane = exe->parent_path().parent_path() / "app" / "drelvane.exe";
        auto ran = core::platform::run_program(drelvane, args);
        EXPECT_TRUE(ran.ok()) << (ran.ok() ? "" : ran.error().description());
        return ran.ok() ? *ran : core::platform::ProgramOutput{-1, {}, {}};
    }
};

TEST_F(BackgroundExe, UsageErrorStopAndListTexts) {
    const auto bad = run({"--background", "--bogus"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_EQ(lf(bad.standard_error),
              "Unknown background argument: --bogus\n"
              "Usage: drelvane --background [--output NAME | list | stop]\n");

    // stop removes the login entry, also with nothing running.
    ASSERT_TRUE(
        core::platform::set_autostart_entry("KorvelDrelvane", "C:\\drelvane.exe", {"--background"})
            .ok());
    const auto stop = run({"--background", "stop"});
    EXPECT_EQ(stop.exit_code, 0);
    EXPECT_EQ(lf(stop.standard_output), "No desktop background is running\n");
    EXPECT_FALSE(core::platform::autostart_command("KorvelDrelvane"));

    std::string names;
    for (const auto& monitor : core::platform::list_monitors()) {
        names += monitor.name + "\n";
    }
    const auto list = run({"--background", "list"});
    EXPECT_EQ(list.exit_code, 0);
    EXPECT_FALSE(names.empty());
    EXPECT_EQ(lf(list.standard_output), names);
}

}  // namespace

#endif
