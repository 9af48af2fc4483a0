#include "background/background_pid.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/instance_lock.h"
#include "platform/process.h"
#include "support/scratch_dir.h"

namespace drelvane::background {
namespace {

TEST(BackgroundPid, TheFilesTextAsAProcessId) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> pid;
    } cases[] = {
        {"1234", 1234},
        {"  1234 \r\n", 1234},
        {"\t+42\n", 42},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"-5", std::nullopt},
        {"++5", std::nullopt},
        {"12ab", std::nullopt},
        {"12 34", std::nullopt},
        {"0x10", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {" \n", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_background_pid(c.text), c.pid) << '"' << c.text << '"';
    }
}

class ReadBackgroundPidTest : public korvel_test::ScratchDirTest {
  protected:
    ReadBackgroundPidTest() : ScratchDirTest("korvel_background_pid_") {}
    void write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
    std::filesystem::path file_ = {};
    void SetUp() override {
        ScratchDirTest::SetUp();
        file_ = dir_ / "background.pid";
    }
};

TEST_F(ReadBackgroundPidTest, ALiveIdCountsOnlyWhileTheSupervisorsLockIsHeld) {
    const std::uint32_t own = core::platform::process_id();
    EXPECT_FALSE(read_background_pid(file_).alive);  // no file

    // A live process, but nobody holds the lock: an id the system gave away again.
    std::string padded = " ";  // appended piecewise: GCC 12 warns falsely on the sum
    padded += std::to_string(own);
    padded += "\r\n";
    write(padded);
    EXPECT_FALSE(read_background_pid(file_).alive);

    auto lock = core::platform::InstanceLock::try_acquire(file_);
    ASSERT_TRUE(lock.ok() && lock->has_value());
    const BackgroundPid held = read_background_pid(file_);
    EXPECT_TRUE(held.alive);
    EXPECT_EQ(held.pid, own);

    write("garbage");
    EXPECT_FALSE(read_background_pid(file_).alive);
    write("\xff\xfe");  // not UTF-8
    EXPECT_FALSE(read_background_pid(file_).alive);
}

}  // namespace
}  // namespace drelvane::background
