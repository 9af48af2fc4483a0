// The desktop background when its X server goes away under it, as at the end of a session:
// the supervisor must not stay behind holding its process-id file, or the next session's
// start would find it "already running".

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/drelvane_process.h"
#include "support/drelvane_run.h"
#include "support/eventually.h"
#include "support/private_x_server.h"
#include "support/process_children.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using korvel_test::read_all;

const fs::path kExe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";

class LostDisplayE2e : public korvel_test::ScratchDirTest {
  protected:
    LostDisplayE2e() : ScratchDirTest("drelvane_lost_display_e2e_") {}
    void SetUp() override {
        ScratchDirTest::SetUp();
        fs::create_directories(data());
    }

    fs::path data() const { return dir_ / "data"; }
    fs::path pid_file() const { return data() / "background.pid"; }
    fs::path login_entry() const {
        return dir_ / "config" / "autostart" / "KorvelDrelvane.desktop";
    }
    // The configuration folder lies inside the scratch folder, so the login entry written by these
    // supervisors never touches the one of the user running the tests.
    std::vector<std::string> env(const std::string& display) const {
        return {"XDG_CONFIG_HOME=" + (dir_ / "config").string(), "KORVEL_HEADLESS=1",
                "DISPLAY=" + display};
    }
    std::string log(const std::string& name) const { return read_all(data() / name); }
    bool recorded(const korvel_test::Drelvane& supervisor) const {
        // The comparison is exact: the file must hold the supervisor's id and nothing else, not
        // even a newline. A file left with another id does not pass.
        return korvel_test::eventually(
            [&] { return read_all(pid_file()) == std::to_string(supervisor.pid()); }, 30s);
    }
};

TEST_F(LostDisplayE2e, ASupervisorWhoseXServerEndsStopsAndTheNextSessionStartsAgain) {
    // The optional lets the test end one server and put another in its place, as two sessions
    // following each other.
    std::optional<korvel_test::PrivateXServer> session(std::in_place);
    korvel_test::Drelvane supervisor(kExe, data(), dir_ / "supervisor.out", {"--background"},
                                     env(session->display()));
    ASSERT_TRUE(recorded(supervisor));
    ASSERT_TRUE(korvel_test::eventually(
        [&] { return korvel_test::children_of(supervisor.pid()).size() == 1; }, 30s));
    // The id is taken while the child lives, since it can no longer be found through its parent
    // once the supervisor has ended.
    const pid_t child = korvel_test::children_of(supervisor.pid()).front();
    // Xvfb's one monitor is called "screen"; the child draws on it.
    ASSERT_TRUE(korvel_test::eventually(
        [&] { return log("background_screen.txt").find("FPS: ") != std::string::npos; }, 60s))
        << log("background_screen.txt");
    const std::string entry = read_all(login_entry());
    // Without this, an entry that was never written would equal the missing one at the later
    // comparison, and that check would pass for nothing.
    ASSERT_FALSE(entry.empty());

    const Clock::time_point killed = Clock::now();
    session->kill();
    // A lost display ends with 1, unlike the 0 that SIGTERM gives at the end of this test.
    EXPECT_EQ(supervisor.wait_exit(10s), 1) << log("background_supervisor.txt");
    std::cout
        << "the supervisor ended "
        << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count()
        << " ms after its X server\n";
    EXPECT_FALSE(core::platform::process_alive(static_cast<std::uint32_t>(child)));
    EXPECT_FALSE(fs::exists(pid_file()));
    const std::string text = log("background_supervisor.txt");
    EXPECT_NE(text.find("Desktop background stopped: the display connection was lost"),
              std::string::npos)
        << text;
    // The child loses the same display, and its end must not be taken for a failure that calls for
    // a new child.
    EXPECT_EQ(text.find("restarting"), std::string::npos) << text;
    // The session ended, not the background: it still starts at the next login.
    EXPECT_EQ(read_all(login_entry()), entry);

    session.reset();
    session.emplace();
    // The second supervisor shares the first one's data folder, so a process-id file or lock left
    // behind would stop it here. Its environment is built anew because the new server may have
    // another display name.
    korvel_test::Drelvane next(kExe, data(), dir_ / "next.out", {"--background"},
                               env(session->display()));
    ASSERT_TRUE(recorded(next)) << read_all(dir_ / "next.out");
    EXPECT_EQ(read_all(dir_ / "next.out").find("already running"), std::string::npos);
    ASSERT_EQ(kill(next.pid(), SIGTERM), 0);
    EXPECT_EQ(next.wait_exit(20s), 0);
}

}  // namespace
