// The supervisor where its login entry cannot be written: it says so once in its log, naming
// the path and the reason, and the background runs all the same.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/drelvane_process.h"
#include "support/drelvane_run.h"
#include "support/eventually.h"
#include "support/private_x_server.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvel_test::read_all;

const fs::path kExe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";

// The log's lines at the warning level.
std::vector<std::string> warnings(const std::string& log) {
    std::vector<std::string> found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // The spaces on both sides match the level as a word of its own, so "warnings" inside a
        // message does not count; a message holding the bare word would.
        if (line.find(" warning ") != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

class LoginEntryE2e : public korvel_test::ScratchDirTest {
  protected:
    LoginEntryE2e() : ScratchDirTest("drelvane_login_entry_e2e_") {}
    // The mount is taken off before the base class's teardown gets the folder. MNT_DETACH removes
    // it from the tree at once, even while a process still has something open on it.
    void TearDown() override {
        if (mounted_) {
            ::umount2(read_only().c_str(), MNT_DETACH);
        }
        ScratchDirTest::TearDown();
    }

    fs::path read_only() const { return dir_ / "read-only"; }
    // A folder nobody can write into: its mode keeps others out, a read-only mount root too.
    bool make_read_only() {
        fs::create_directories(read_only());
        fs::permissions(read_only(), fs::perms::owner_read | fs::perms::owner_exec);
        // Root passes over mode bits, so the permissions set above only stop other users; root
        // needs a mount that refuses writes itself.
        if (::geteuid() != 0) {
            return true;
        }
        // The empty tmpfs covers the folder. The result is kept because TearDown must unmount only
        // what was mounted, and the expected reason depends on it. Mounting can fail even for
        // root, for example in a container without the capability.
        mounted_ = ::mount("tmpfs", read_only().c_str(), "tmpfs", MS_RDONLY, "size=16k") == 0;
        return mounted_;
    }

    korvel_test::PrivateXServer server_;
    bool mounted_ = false;
};

TEST_F(LoginEntryE2e, AnEntryThatCannotBeWrittenIsOneWarningAndTheBackgroundRuns) {
    ASSERT_FALSE(server_.display().empty());
    korvel_test::write_all(dir_ / "a-file", "not a folder");
    // This must come before the table, which reads mounted_ to choose the reason: a write fails
    // with "Read-only file system" on the mount, but with "Permission denied" on the mode alone.
    const bool read_only_made = make_read_only();
    // An env entry without "=" names a variable the supervisor must run without. With both gone
    // there is no base folder, so the second case expects a relative path.
    const struct {
        const char* name;
        std::vector<std::string> env;
        std::string path, reason;
        bool runs = true;
    } cases[] = {
        {"XDG_CONFIG_HOME is a file",
         {"XDG_CONFIG_HOME=" + (dir_ / "a-file").string()},
         (dir_ / "a-file" / "autostart").string(),
         "Not a directory"},
        {"neither is set",
         {"XDG_CONFIG_HOME", "HOME"},
         "autostart/KorvelDrelvane.desktop",
         "neither XDG_CONFIG_HOME nor HOME is set"},
        {"a read-only folder",
         {"XDG_CONFIG_HOME=" + read_only().string()},
         (read_only() / "autostart").string(),
         mounted_ ? "Read-only file system" : "Permission denied",
         read_only_made},
    };
    bool skipped = false;
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.runs) {
            // Only this case is left out here; the skip is reported after the loop because
            // GTEST_SKIP returns from the test and would hide the others.
            skipped = true;
            continue;
        }
        // Each run gets a folder of its own, data/1 and then data/2, so the count of warnings
        // below covers one supervisor's log alone.
        const fs::path data = dir_ / "data" / std::to_string(++run);
        fs::create_directories(data);
        std::vector<std::string> env = c.env;
        env.push_back("KORVEL_HEADLESS=1");
        env.push_back("DISPLAY=" + server_.display());
        korvel_test::Drelvane supervisor(kExe, data, data / "supervisor.out", {"--background"},
                                         env);
        ASSERT_TRUE(supervisor.started());
        // Xvfb's one monitor is called "screen"; its child draws on it.
        ASSERT_TRUE(korvel_test::eventually(
            [&] {
                return read_all(data / "background_screen.txt").find("FPS: ") != std::string::npos;
            },
            120s))
            << read_all(data / "background_supervisor.txt") << read_all(data / "supervisor.out");
        ASSERT_EQ(kill(supervisor.pid(), SIGTERM), 0);
        EXPECT_EQ(supervisor.wait_exit(30s), 0) << supervisor.how_it_ended();
        // The log is read after the exit, so it also holds the line about stopping.
        const std::string log = read_all(data / "background_supervisor.txt");
        const std::vector<std::string> warned = warnings(log);
        // An unrelated warning fails the case too, and the assertion guards the warned[0] reads
        // below.
        ASSERT_EQ(warned.size(), 1u) << log;
        EXPECT_NE(warned[0].find("Autostart not switched on"), std::string::npos) << warned[0];
        EXPECT_NE(warned[0].find(c.path), std::string::npos) << warned[0];
        EXPECT_NE(warned[0].find(c.reason), std::string::npos) << warned[0];
        EXPECT_NE(log.find("Desktop background stopped"), std::string::npos) << log;
    }
    if (skipped) {
        GTEST_SKIP() << "as root, a read-only folder needs a read-only mount, which failed";
    }
}

}  // namespace
