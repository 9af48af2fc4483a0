// The built picker under a real window manager, minimised or unmapped: while its window cannot
// be seen it draws nothing (the frame counts of its log fall to 0), and it draws again as soon
// as the window shows.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/run_program.h"
#include "support/drelvane_process.h"
#include "support/drelvane_run.h"
#include "support/frame_counts.h"
#include "support/private_x_server.h"
// Last: Xlib's macros must not reach the headers above.
#include "support/eventually.h"
#include "support/real_desktop.h"

namespace {

namespace fs = std::filesystem;
using korvel_test::frame_counts;
using namespace std::chrono_literals;

const fs::path kExe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";

class HiddenPickerE2e : public testing::Test {
  protected:
    void SetUp() override {
        if (!korvel_test::Openbox::installed() || !korvel_test::program_installed("xdotool")) {
            GTEST_SKIP() << "needs openbox and xdotool (tools/setup.sh installs them)";
        }
        dir_ = fs::temp_directory_path() /
               ("drelvane_hidden_e2e_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "data");
        wm_.emplace();
        ASSERT_TRUE(wm_->ready()) << "openbox did not start";
        picker_.emplace(
            kExe, dir_ / "data", dir_ / "picker.out", std::vector<std::string>{},
            std::vector<std::string>{"KORVEL_HEADLESS=1", "DISPLAY=" + server_.display()});
        ASSERT_TRUE(picker_->started());
        const auto pid = static_cast<std::uint32_t>(picker_->pid());
        const auto found = x_.wait_for([&](const korvel_test::XWindowInfo& w) {
            return w.viewable && w.pid == pid && w.title == "Korvel";
        });
        ASSERT_TRUE(found) << "no picker window; its output:\n"
                           << korvel_test::read_all(dir_ / "picker.out");
        window_ = found->id;
        ASSERT_TRUE(draws_since(0)) << log();
    }
    void TearDown() override {
        if (picker_ && picker_->running()) {
            x_.request_close(window_);
            EXPECT_EQ(picker_->wait_exit(30s), 0) << log();
        }
        picker_.reset();
        wm_.reset();
        fs::remove_all(dir_);
    }

    std::string log() const { return korvel_test::read_all(dir_ / "data" / "log.txt"); }

    void xdotool(const std::string& command) const {
        const auto ran = core::platform::run_program("xdotool", {command, std::to_string(window_)});
        ASSERT_TRUE(ran.ok() && ran->exit_code == 0) << "xdotool " << command;
    }

    // The frame counts of the seconds that began after `mark` (a log size): the first count
    // after the mark is left out, its second began before it.
    std::vector<int> counts_since(std::size_t mark) const {
        const std::string text = log();
        std::vector<int> counts = frame_counts(text.size() < mark ? "" : text.substr(mark));
        if (!counts.empty()) {
            counts.erase(counts.begin());
        }
        return counts;
    }
    bool draws_since(std::size_t mark) const {
        return korvel_test::eventually(
            [&] {
                for (int n : counts_since(mark)) {
                    if (n > 0) {
                        return true;
                    }
                }
                return false;
            },
            60s);
    }
    // Two seconds in a row without a frame, within a few seconds: a frame under way when the
    // window went may still end.
    bool stops_since(std::size_t mark) const {
        return korvel_test::eventually(
            [&] {
                const std::vector<int> counts = counts_since(mark);
                for (std::size_t i = 1; i < counts.size(); ++i) {
                    if (counts[i - 1] == 0 && counts[i] == 0) {
                        return true;
                    }
                }
                return false;
            },
            6s);
    }

    korvel_test::PrivateXServer server_;
    korvel_test::XTestDisplay x_;
    std::optional<korvel_test::Openbox> wm_;
    fs::path dir_;
    std::optional<korvel_test::Drelvane> picker_;
    ::Window window_ = 0;
};

TEST_F(HiddenPickerE2e, AMinimisedPickerDrawsNothingUntilItIsShownAgain) {
    std::size_t mark = log().size();
    xdotool("windowminimize");
    EXPECT_TRUE(stops_since(mark)) << log().substr(mark);

    mark = log().size();
    xdotool("windowactivate");
    EXPECT_TRUE(draws_since(mark)) << log().substr(mark);
}

TEST_F(HiddenPickerE2e, AnUnmappedPickerDrawsNothingUntilItIsMappedAgain) {
    std::size_t mark = log().size();
    xdotool("windowunmap");
    EXPECT_TRUE(stops_since(mark)) << log().substr(mark);

    mark = log().size();
    xdotool("windowmap");
    EXPECT_TRUE(draws_since(mark)) << log().substr(mark);
}

}  // namespace
