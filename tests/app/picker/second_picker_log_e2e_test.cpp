// Two pickers of the built drelvane on one data folder: the second leaves the log the first
// still writes where it is and writes a log of its own beside it.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/drelvane_process.h"
#include "support/eventually.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kExe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";

class SecondPickerLogE2e : public korvel_test::ScratchDirTest {
  protected:
    SecondPickerLogE2e() : ScratchDirTest("drelvane_second_picker_log_e2e_") {}

    void SetUp() override {
        ScratchDirTest::SetUp();
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X display (xvfb-run)";
        }
        ASSERT_TRUE(fs::exists(kExe)) << kExe;
    }

    bool logs(const char* name, const std::string& text) const {
        return read(dir_ / name).find(text) != std::string::npos;
    }
};

TEST_F(SecondPickerLogE2e, TheSecondPickerWritesBesideTheLogTheFirstStillWrites) {
    korvel_test::Drelvane first(kExe, dir_, dir_ / "first.out");
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(korvel_test::eventually([&] { return logs("log.txt", "FPS: "); }, 180s))
        << read(dir_ / "log.txt") << read(dir_ / "first.out");

    korvel_test::Drelvane second(kExe, dir_, dir_ / "second.out");
    ASSERT_TRUE(second.started());
    // Moving the first one's log aside would make room for the second one's at once.
    ASSERT_TRUE(korvel_test::eventually(
        [&] { return logs("log.2.txt", "FPS: ") || fs::exists(dir_ / "log.old.txt"); }, 180s))
        << read(dir_ / "log.2.txt") << read(dir_ / "second.out");
    ASSERT_FALSE(fs::exists(dir_ / "log.old.txt")) << read(dir_ / "log.txt");
    EXPECT_TRUE(logs("log.2.txt", (dir_ / "log.txt").string() +
                                      " is written by another running process; this one logs "
                                      "to " +
                                      (dir_ / "log.2.txt").string()))
        << read(dir_ / "log.2.txt");

    for (korvel_test::Drelvane* program : {&first, &second}) {
        ASSERT_EQ(::kill(program->pid(), SIGTERM), 0);
        EXPECT_EQ(program->wait_exit(60s), 0) << program->how_it_ended();
    }
    // The first picker's log is whole, from its start to its end.
    const std::string log = read(dir_ / "log.txt");
    const std::string first_line = log.substr(0, log.find('\n'));
    EXPECT_NE(first_line.find(" Log initialized at: " + (dir_ / "log.txt").string()),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Execution ended."), std::string::npos) << log;
    EXPECT_EQ(log.find("is written by another running process"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(dir_ / "log.old.txt"));
}

}  // namespace
