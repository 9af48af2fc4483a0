// The desktop background of one local user among others, and in a sandbox of its own: what
// another user does cannot block, fake or misdirect it, and stop signals only the supervisor
// the system names as the holder of its lock. Every drelvane here runs as a test user of its
// own, beside a canary process of that user's that nothing may end.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/instance_name.h"
#include "support/drelvane_process.h"
#include "support/drelvane_run.h"
#include "support/eventually.h"
#include "support/other_users.h"
#include "support/private_x_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kExe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";
// --kill-child: a test that fails leaves no sandboxed supervisor behind.
const std::vector<std::string> kSandbox = {"-r", "-n", "-p", "-f", "--mount-proc", "--kill-child"};

class OtherUsersE2e : public testing::Test {
  protected:
    void SetUp() override {
        me_ = korvel_test::test_user("korvel-test-a");
        other_ = korvel_test::test_user("korvel-test-b");
        if (!me_ || !other_) {
            GTEST_SKIP() << korvel_test::no_test_user_reason();
        }
        dir_ = fs::temp_directory_path() /
               ("drelvane_users_e2e_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        for (const char* folder : {"data", "config", "home"}) {
            fs::create_directories(dir_ / folder);
        }
        korvel_test::give_to(dir_, *me_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path data() const { return dir_ / "data"; }
    fs::path pid_file() const { return data() / "background.pid"; }
    std::vector<std::string> env() const {
        return {"KORVEL_HEADLESS=1",
                "DISPLAY=" + server_.display(),
                "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                "HOME=" + (dir_ / "home").string(),
                "XDG_RUNTIME_DIR",
                "XDG_DATA_HOME"};
    }
    std::string log() const { return korvel_test::read_all(data() / "background_supervisor.txt"); }

    // `program` with `args`, run as the test's user, its output in `out` under the test's folder.
    std::unique_ptr<korvel_test::Drelvane> start(const std::string& program,
                                                 const std::vector<std::string>& args,
                                                 const std::string& out) const {
        return std::make_unique<korvel_test::Drelvane>(korvel_test::kSetpriv, data(), dir_ / out,
                                                       me_->command(program, args), env());
    }
    struct Ran {
        std::optional<int> exit_code;
        std::string output;
    };
    Ran run(const std::string& program, const std::vector<std::string>& args) const {
        Ran ran;
        {
            const auto process = start(program, args, "run.out");
            EXPECT_TRUE(process->started());
            ran.exit_code = process->wait_exit(60s);
        }
        ran.output = korvel_test::read_all(dir_ / "run.out");
        return ran;
    }
    Ran stop() const { return run(kExe.string(), {"--background", "stop"}); }
    // A process of the test's user that must outlive everything the test does.
    std::unique_ptr<korvel_test::Drelvane> canary() const {
        auto process = start("/bin/sleep", {"600"}, "canary.out");
        EXPECT_TRUE(process->started());
        return process;
    }
    bool supervising() const {
        return korvel_test::eventually(
            [&] { return log().find("Supervising") != std::string::npos; }, 60s);
    }

    korvel_test::PrivateXServer server_;
    std::optional<korvel_test::TestUser> me_;
    std::optional<korvel_test::TestUser> other_;
    fs::path dir_;
};

// A supervisor in a sandbox of its own pid and network namespaces records itself as 1, and
// its lock's name is out of reach from outside.
TEST_F(OtherUsersE2e, StopSignalsOnlyTheSupervisorTheLockNamesWhateverItsFileSays) {
    std::vector<std::string> probe = kSandbox;
    probe.push_back("/bin/true");
    if (const Ran ran = run("/usr/bin/unshare", probe); ran.exit_code != 0) {
        GTEST_SKIP() << "a user cannot make namespaces of their own here (unprivileged user "
                        "namespaces are off): "
                     << ran.output;
    }
    const auto bystander = canary();
    std::vector<std::string> sandboxed = kSandbox;
    sandboxed.insert(sandboxed.end(), {kExe.string(), "--background"});
    const auto sandbox = start("/usr/bin/unshare", sandboxed, "sandbox.out");
    ASSERT_TRUE(
        korvel_test::eventually([&] { return korvel_test::read_all(pid_file()) == "1"; }, 60s));
    ASSERT_TRUE(supervising()) << log();

    // From a sandbox of its own the supervisor cannot be named: the file's 1 is the stop
    // command itself there.
    std::vector<std::string> elsewhere = kSandbox;
    elsewhere.insert(elsewhere.end(), {kExe.string(), "--background", "stop"});
    const Ran blind = run("/usr/bin/unshare", elsewhere);
    EXPECT_EQ(blind.exit_code, 1);
    EXPECT_EQ(blind.output,
              "The desktop background runs, but its process cannot be verified: background.pid "
              "says 1, but the system does not name that process as the holder of its lock (it "
              "may run in another process namespace); nothing was signalled\n");
    EXPECT_TRUE(sandbox->running());
    EXPECT_EQ(korvel_test::read_all(pid_file()), "1");

    // From outside the system names the supervisor by its id here.
    const Ran stopped = stop();
    EXPECT_EQ(stopped.exit_code, 0) << stopped.output;
    EXPECT_EQ(stopped.output, "");
    EXPECT_EQ(sandbox->wait_exit(30s), 0) << sandbox->how_it_ended();
    EXPECT_NE(log().find("Desktop background stopped"), std::string::npos) << log();
    EXPECT_FALSE(fs::exists(pid_file()));
    EXPECT_TRUE(bystander->running());
}

// Another user binds the name of the lock, listening on it or letting its queue fill; the
// file names a process of ours that is no supervisor (one left by a supervisor that lost power,
// its id given to another process since).
TEST_F(OtherUsersE2e, AnotherUsersProcessOnTheLocksNameNeitherBlocksNorFakesNorMisdirects) {
    using Kind = korvel_test::Squatter::Kind;
    const struct {
        const char* name;
        Kind kind;
    } cases[] = {
        {"listening", Kind::Listening},
        {"with a full queue", Kind::FullQueue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bystander = canary();
        korvel_test::write_all(pid_file(), std::to_string(bystander->pid()));
        korvel_test::give_to(pid_file(), *me_);
        const korvel_test::Squatter squatter(*other_, c.kind,
                                             core::platform::instance_lock_name(pid_file()), {});
        ASSERT_TRUE(squatter.ready());

        const Ran nothing = stop();
        EXPECT_EQ(nothing.exit_code, 0);
        EXPECT_EQ(nothing.output, "No desktop background is running\n");
        EXPECT_TRUE(bystander->running());

        fs::remove(data() / "background_supervisor.txt");
        const auto supervisor = start(kExe.string(), {"--background"}, "supervisor.out");
        ASSERT_TRUE(korvel_test::eventually(
            [&] { return korvel_test::read_all(pid_file()) == std::to_string(supervisor->pid()); },
            60s))
            << korvel_test::read_all(dir_ / "supervisor.out");
        ASSERT_TRUE(supervising()) << log();
        EXPECT_NE(log().find("Desktop background runs without its lock's name: "),
                  std::string::npos)
            << log();

        const Ran second = run(kExe.string(), {"--background"});
        EXPECT_EQ(second.exit_code, 0);
        EXPECT_EQ(second.output, "Desktop background already running\n");

        const Ran stopped = stop();
        EXPECT_EQ(stopped.exit_code, 0) << stopped.output;
        EXPECT_EQ(stopped.output, "");
        EXPECT_EQ(supervisor->wait_exit(30s), 0) << supervisor->how_it_ended();
        EXPECT_FALSE(fs::exists(pid_file()));
        EXPECT_TRUE(bystander->running());
    }
}

}  // namespace
