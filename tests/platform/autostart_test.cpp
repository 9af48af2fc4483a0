/*
 * Checks that an autostart entry can be written, read back as a command line, replaced and
 * removed, and that a failed write names its path and reason. The fixture points XDG_CONFIG_HOME
 * into a scratch folder before each test, so outside Windows the .desktop files land there, and
 * teardown puts the old environment back. On Windows only the first test is built, with its own
 * expected quoting. The other two change XDG_CONFIG_HOME and HOME themselves and rely on that
 * teardown.
 */
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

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
        // The old values must be read before this line overwrites one of them. HOME is saved too,
        // because later tests change it.
        set_env_var("XDG_CONFIG_HOME", (dir_ / "config").string());
    }
    void TearDown() override {
        // The entry goes while the variables still have the test's values; after the restore, the
        // same call would look in the user's real config folder.
        remove_autostart_entry(kName);
        restore("XDG_CONFIG_HOME", saved_config_);
        restore("HOME", saved_home_);
        ScratchDirTest::TearDown();
    }
    // A variable that was unset is unset again, not set to empty, because env_var reports an empty
    // variable as set. The last test also applies its cases with this.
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
    ASSERT_TRUE(
        set_autostart_entry(kName, "C:\\Program Files\\Korvel\\drelvane.exe", {"--background"})
            .ok());
    // Only the path is quoted, for its space; the plain argument stays bare.
    EXPECT_EQ(autostart_command(kName), "\"C:\\Program Files\\Korvel\\drelvane.exe\" --background");
#else
    // Quoting as the desktop-entry rules want it: inside the quotes ", `, $ and \ are escaped,
    // then the file's own string rules double every backslash; % doubles for the field codes.
    ASSERT_TRUE(
        set_autostart_entry(kName, "/opt/my apps/$HOME/100%/drel\"vane", {"--background"}).ok());
    // Traced for the dollar sign: $HOME is first escaped to \$HOME, then the string rule doubles
    // the backslash to \\$HOME, which this literal spells with four. So autostart_command returns
    // the text still encoded.
    EXPECT_EQ(autostart_command(kName),
              "\"/opt/my apps/\\\\$HOME/100%%/drel\\\\\"vane\" --background");
    const std::string text = read(dir_ / "config" / "autostart" / "KorvelAutostartTest.desktop");
    // rfind from position 0 can match only at the very start, so this is a starts-with check.
    EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\n", 0), 0u) << text;
#endif
    ASSERT_TRUE(set_autostart_entry(kName, "/bin/other", {"--background"}).ok());
    EXPECT_NE(autostart_command(kName)->find("other"), std::string::npos);
    remove_autostart_entry(kName);
    EXPECT_FALSE(autostart_command(kName));
    remove_autostart_entry(kName);  // removing nothing is no error
}

#ifndef _WIN32
TEST_F(AutostartTest, WithoutAnAbsoluteConfigFolderTheEntryGoesUnderHome) {
    // An empty and a relative value both count as no config folder. The home folder does not exist
    // at first either, so the write has to make the missing folders.
    for (const char* config : {"", "relative/config"}) {
        set_env_var("XDG_CONFIG_HOME", config);
        set_env_var("HOME", (dir_ / "home").string());
        EXPECT_TRUE(set_autostart_entry(kName, "/bin/drelvane", {"--background"}).ok());
        EXPECT_TRUE(std::filesystem::exists(dir_ / "home" / ".config" / "autostart" /
                                            "KorvelAutostartTest.desktop"));
        // Removed in each round, so the second value cannot pass on the file of the first.
        remove_autostart_entry(kName);
    }
}

// An entry that cannot be written says where it would go and why it could not; nothing is
// left behind.
TEST_F(AutostartTest, AnEntryThatCannotBeWrittenSaysWhereAndWhy) {
    std::ofstream(dir_ / "a-file") << "not a folder";
    // Root writes into any folder whatever its mode; a read-only mount holds for root as well.
    const std::filesystem::path read_only = dir_ / "read-only";
    std::filesystem::create_directories(read_only);
    std::filesystem::permissions(
        read_only, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const bool root = ::geteuid() == 0;
    // Only root tries the mount, and even then it can fail, for example in a container; mounted is
    // then false and the read-only case is skipped.
    const bool mounted =
        root && ::mount("tmpfs", read_only.c_str(), "tmpfs", MS_RDONLY, "size=16k") == 0;
    // Detaches the mount when the test body ends, even after a failed ASSERT returns early, and so
    // before TearDown clears up.
    struct Unmount {
        std::filesystem::path at;
        bool mounted;
        ~Unmount() {
            if (mounted) {
                ::umount2(at.c_str(), MNT_DETACH);
            }
        }
    } unmount{read_only, mounted};
    const struct {
        const char* name;
        std::optional<std::string> config, home;
        std::string path, reason;
        // False when the machine cannot set the case up. The read-only case passes !root ||
        // mounted, since root without the mount could write there after all.
        bool runs = true;
    } cases[] = {
        {"XDG_CONFIG_HOME is a file", (dir_ / "a-file").string(), std::nullopt,
         (dir_ / "a-file" / "autostart").string(), "Not a directory"},
        {"neither is set", std::nullopt, std::nullopt, "autostart/KorvelAutostartTest.desktop",
         "neither XDG_CONFIG_HOME nor HOME is set"},
        {"a relative XDG_CONFIG_HOME and no HOME", "relative/config", std::nullopt,
         "autostart/KorvelAutostartTest.desktop",
         "XDG_CONFIG_HOME (relative/config) is not an absolute path and HOME is not set"},
        {"a read-only folder", read_only.string(), std::nullopt, (read_only / "autostart").string(),
         mounted ? "Read-only file system" : "Permission denied", !root || mounted},
    };
    bool skipped = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.runs) {
            // GTEST_SKIP returns from the test, so it has to wait until the remaining checks have
            // run.
            skipped = true;
            continue;
        }
        restore("XDG_CONFIG_HOME", c.config);
        restore("HOME", c.home);
        const auto written = set_autostart_entry(kName, "/bin/drelvane", {"--background"});
        ASSERT_FALSE(written.ok());
        const std::string text = written.error().description();
        EXPECT_NE(text.find(c.path), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_FALSE(autostart_command(kName));
    }
    EXPECT_EQ(read(dir_ / "a-file"), "not a folder");
    if (skipped) {
        GTEST_SKIP() << "as root, a read-only folder needs a read-only mount, which failed";
    }
}
#endif

}  // namespace
}  // namespace core::platform
