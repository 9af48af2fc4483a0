// The built drelvane without HOME (a minimal service environment) for a user whose name in the
// temporary folder another user took first: every run of that user meets in the same folder,
// or is refused, never a folder of its own per run.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/run_program.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kExe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";

class DataFolderE2e : public korvel_test::ScratchDirTest {
  protected:
    DataFolderE2e() : ScratchDirTest("drelvane_data_folder_") {}

    void SetUp() override {
        ScratchDirTest::SetUp();
        if (::getuid() != 0) {
            GTEST_SKIP() << "acting as a second user needs root";
        }
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr || !fs::exists("/usr/sbin/runuser")) {
            GTEST_SKIP() << "no user nobody or no runuser";
        }
        uid_ = nobody->pw_uid;
        gid_ = nobody->pw_gid;
        ::chmod(dir_.c_str(), 0755);
    }

    // `--background stop` as nobody with nothing in the environment but `env`: it finds no
    // background, and asks for the data folder on its way.
    core::platform::ProgramOutput stop_as_nobody(const std::vector<std::string>& env) const {
        std::vector<fs::path> args{"-u", "nobody", "--", "env", "-i", "PATH=/usr/bin:/bin"};
        args.insert(args.end(), env.begin(), env.end());
        args.insert(args.end(), {kExe, "--background", "stop"});
        auto ran = core::platform::run_program("/usr/sbin/runuser", args, 60s);
        EXPECT_TRUE(ran.ok()) << (ran.ok() ? "" : ran.error().description());
        return ran.ok() ? *ran : core::platform::ProgramOutput{-1, {}, {}};
    }

    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

TEST_F(DataFolderE2e, WithoutHomeEveryRunOfAUserMeetsInOneFolderOrIsRefused) {
    const fs::path temp = dir_ / "tmp";
    fs::create_directories(temp);
    ::chmod(temp.c_str(), 01777);
    const fs::path taken = temp / ("drelvane-" + std::to_string(uid_));
    ASSERT_EQ(::mkdir(taken.c_str(), 0700), 0);  // root's
    const fs::path runtime = dir_ / "run";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(::chown(runtime.c_str(), uid_, gid_), 0);

    const std::string tmpdir = "TMPDIR=" + temp.string();
    const std::string used = "Refusing temporary folder " + taken.string() +
                             ": it is owned by user 0; using " + (runtime / "drelvane").string();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const auto ran = stop_as_nobody({tmpdir, "XDG_RUNTIME_DIR=" + runtime.string()});
        EXPECT_NE(ran.standard_error.find(used), std::string::npos) << ran.standard_error;
    }
    struct stat st {};
    ASSERT_EQ(::stat((runtime / "drelvane").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid_);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Nothing of nobody's beside the taken name: no folder made for one run.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_empty(taken));

    // No private place left (nobody's home does not exist): said, and the run ends with 1.
    const auto refused = stop_as_nobody({tmpdir});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(
        refused.standard_error.find("no private folder is left for user " + std::to_string(uid_) +
                                    ": set HOME, XDG_DATA_HOME or KORVEL_DATA_DIR"),
        std::string::npos)
        << refused.standard_error;
    EXPECT_EQ(std::distance(fs::directory_iterator(temp), fs::directory_iterator()), 1);
}

}  // namespace
