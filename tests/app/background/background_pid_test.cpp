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

// A supervisor runs exactly while its lock is held, and the lock names it: a live id in the
// file counts for nothing without it, and with it the file may be gone, empty or wrong (what
// the picker and stop see when the data folder was cleared while the background runs).
TEST_F(ReadBackgroundPidTest, TheSupervisorIsTheLocksHolderWhateverTheFileSays) {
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
    const std::string other = std::to_string(core::platform::process_id() + 1);
    const char* const texts[] = {"", "garbage", "\xff\xfe" /* not UTF-8 */, other.c_str(), nullptr};
    for (const char* text : texts) {
        SCOPED_TRACE(text == nullptr ? "removed" : text);
        if (text == nullptr) {
            std::filesystem::remove(file_);
        } else {
            write(text);
        }
        const BackgroundPid held = read_background_pid(file_);
        EXPECT_TRUE(held.alive);
        EXPECT_EQ(held.pid, own);
    }
    lock->reset();
    write(std::to_string(own));
    EXPECT_FALSE(read_background_pid(file_).alive);
}

}  // namespace
}  // namespace drelvane::background
