#include "platform/autostart.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/environment.h"
#include "support/scratch_dir.h"

namespace core::platform {
namespace {

// Each test uses an entry name of its own, so a real entry of the program is never touched.
class AutostartTest : public korvel_test::ScratchDirTest {
  protected:
    AutostartTest() : ScratchDirTest("korvel_autostart_") {}
    void SetUp() override {
        ScratchDirTest::SetUp();
        saved_config_ = env_var("XDG_CONFIG_HOME");
        saved_home_ = env_var("HOME");
        set_env_var("XDG_CONFIG_HOME", (dir_ / "config").string());
    }
    void TearDown() override {
        remove_autostart_entry(kName);
        restore("XDG_CONFIG_HOME", saved_config_);
        restore("HOME", saved_home_);
        ScratchDirTest::TearDown();
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) {
            set_env_var(name, *value);
        } else {
            unset_env_var(name);
        }
    }

    static constexpr const char* kName = "KorvelAutostartTest";
    std::optional<std::string> saved_config_;
    std::optional<std::string> saved_home_;
};

TEST_F(AutostartTest, AnEntryIsWrittenReadBackAndRemoved) {
    EXPECT_FALSE(autostart_command(kName));
#ifdef _WIN32
    set_autostart_entry(kName, "C:\\Program Files\\Korvel\\drelvane.exe", {"--background"});
    EXPECT_EQ(autostart_command(kName), "\"C:\\Program Files\\Korvel\\drelvane.exe\" --background");
#else
    // Quoting as the desktop-entry rules want it: inside the quotes ", `, $ and \ are escaped,
    // then the file's own string rules double every backslash; % doubles for the field codes.
    set_autostart_entry(kName, "/opt/my apps/$HOME/100%/drel\"vane", {"--background"});
    EXPECT_EQ(autostart_command(kName),
              "\"/opt/my apps/\\\\$HOME/100%%/drel\\\\\"vane\" --background");
    const std::string text = read(dir_ / "config" / "autostart" / "KorvelAutostartTest.desktop");
    EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\n", 0), 0u) << text;
#endif
    set_autostart_entry(kName, "/bin/other", {"--background"});
    EXPECT_NE(autostart_command(kName)->find("other"), std::string::npos);
    remove_autostart_entry(kName);
    EXPECT_FALSE(autostart_command(kName));
    remove_autostart_entry(kName);  // removing nothing is no error
}

#ifndef _WIN32
TEST_F(AutostartTest, WithoutAnAbsoluteConfigFolderTheEntryGoesUnderHome) {
    for (const char* config : {"", "relative/config"}) {
        set_env_var("XDG_CONFIG_HOME", config);
        set_env_var("HOME", (dir_ / "home").string());
        set_autostart_entry(kName, "/bin/drelvane", {"--background"});
        EXPECT_TRUE(std::filesystem::exists(dir_ / "home" / ".config" / "autostart" /
                                            "KorvelAutostartTest.desktop"));
        remove_autostart_entry(kName);
    }
}
#endif

}  // namespace
}  // namespace core::platform
