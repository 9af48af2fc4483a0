// Runs of the built drelvane that end before their work is done: a request to end the
// process (interrupt, termination, hang-up) at any moment, or a worker thread of the engine
// that stops. Each ends in the engine's shutdown ("Execution ended.") with a known exit code.

#include <gtest/gtest.h>
#include <signal.h>
#include <stb_image.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/drelvane_process.h"
#include "support/eventually.h"
#include "support/scratch_dir.h"
#include "support/x11_test_window.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const fs::path kExe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";

bool eventually(const std::function<bool()>& done, Clock::duration limit) {
    return korvel_test::eventually(done, limit, 20ms);  // a start is short: look often
}

// Whether `pid` has a handler of its own for `signal` (its SigCgt mask in /proc).
bool catches(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) == 0) {
            const std::uint64_t mask = std::stoull(line.substr(7), nullptr, 16);
            return ((mask >> (signal - 1)) & 1u) != 0;
        }
    }
    return false;
}

// A role as a test starts it: its arguments and what its log shows once it is under way.
struct Role {
    const char* name;
    std::vector<std::string> args;
    const char* running;
    int stopped_exit_code;              // after a request to end it
    const char* interrupted = nullptr;  // in the log of a run cut short
};

// The capture tool's shots are many and quick, so it is stopped between two of them, one
// written already; its video is stopped while ffmpeg encodes.
std::vector<Role> roles(const fs::path& out) {
    return {
        {"picker", {}, "FPS: ", 0},
        {"screenshots",
         {"--screenshot", "--only", "fire,aurora,clouds,lava,warp,tiles,love,plasmaring",
          "--screenshot-size", "320x180", "--screenshot-warmup", "0", "--output-dir", out.string()},
         "Set 1/1 shot 2/8",
         1,
         "Capture interrupted before it finished."},
        {"video",
         {"--video", "--only", "fire,aurora", "--video-size", "320x180", "--fps", "10", "--hold",
          "20", "--output-dir", out.string()},
         "Encoding ",
         1,
         "Video interrupted after"},
    };
}

// Whether a process whose command line names `text` is still alive (ffmpeg names its output).
bool process_naming(const std::string& text) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        if (entry.path().filename() == std::to_string(getpid())) {
            continue;
        }
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        const std::string cmdline((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        if (cmdline.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

const char* signal_name(int signal) {
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

class EarlyEndE2e : public korvel_test::ScratchDirTest {
  protected:
    EarlyEndE2e() : ScratchDirTest("drelvane_early_end_e2e_") {}

    void SetUp() override {
        ScratchDirTest::SetUp();
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X display (xvfb-run)";
        }
        ASSERT_TRUE(fs::exists(kExe)) << kExe;
    }

    // A fresh data directory for one run.
    fs::path run_dir(const std::string& name) const {
        const fs::path dir = dir_ / name;
        fs::remove_all(dir);
        fs::create_directories(dir);
        return dir;
    }
};

TEST_F(EarlyEndE2e, EachRequestToEndRunsTheShutdownOfThePickerAndTheCaptureTool) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (std::size_t r = 0; r < roles({}).size(); ++r) {
            const std::string name = std::string(roles({})[r].name) + "_" + signal_name(signal);
            SCOPED_TRACE(name);
            const fs::path data = run_dir(name);
            const fs::path out = data / "out";
            const Role run = roles(out)[r];
            korvel_test::Drelvane program(kExe, data, data / "output.txt", run.args);
            ASSERT_TRUE(program.started());
            ASSERT_TRUE(eventually(
                [&] { return read(data / "log.txt").find(run.running) != std::string::npos; },
                180s))
                << read(data / "log.txt");
            ASSERT_EQ(kill(program.pid(), signal), 0);
            EXPECT_EQ(program.wait_exit(60s), run.stopped_exit_code)
                << program.how_it_ended() << "\n"
                << read(data / "output.txt");
            const std::string log = read(data / "log.txt");
            EXPECT_NE(log.find("Render thread joined."), std::string::npos) << log;
            EXPECT_NE(log.find("Execution ended."), std::string::npos) << log;
            if (run.interrupted != nullptr) {
                EXPECT_NE(log.find(run.interrupted), std::string::npos) << log;
            }
            EXPECT_FALSE(process_naming(out.string()));  // no ffmpeg left behind
            if (run.name == std::string("screenshots")) {
                // What the capture wrote before the request is whole; nothing half-written
                // is left beside it.
                std::size_t images = 0;
                for (const auto& entry : fs::recursive_directory_iterator(out)) {
                    if (!entry.is_regular_file()) {
                        continue;
                    }
                    SCOPED_TRACE(entry.path().string());
                    EXPECT_EQ(entry.path().extension(), ".png");
                    EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos);
                    int w = 0;
                    int h = 0;
                    int channels = 0;
                    stbi_uc* pixels =
                        stbi_load(entry.path().string().c_str(), &w, &h, &channels, 4);
                    EXPECT_NE(pixels, nullptr);
                    EXPECT_EQ(w, 320);
                    stbi_image_free(pixels);
                    ++images;
                }
                EXPECT_GE(images, 1u);
                EXPECT_LT(images, 8u);  // it was stopped, not finished
            }
        }
    }
}

// The earliest a process can honour a request is the first instruction of its main, when it
// starts to catch it: a request at once then waits for the role's shutdown, however far the
// start-up still has to go.
TEST_F(EarlyEndE2e, ARequestAtTheVeryStartIsNotLost) {
    for (const int signal : {SIGINT, SIGHUP}) {
        const std::vector<Role> all = roles(dir_ / "out");
        for (const Role& role : all) {
            const std::string name = std::string("early_") + role.name + "_" + signal_name(signal);
            SCOPED_TRACE(name);
            const fs::path data = run_dir(name);
            korvel_test::Drelvane program(kExe, data, data / "output.txt", role.args);
            ASSERT_TRUE(program.started());
            // A program that never catches it is sent it anyway, after a while.
            (void)eventually([&] { return catches(program.pid(), signal); }, 10s);
            ASSERT_EQ(kill(program.pid(), signal), 0);
            EXPECT_EQ(program.wait_exit(60s), role.stopped_exit_code) << read(data / "output.txt");
            EXPECT_NE(read(data / "log.txt").find("Execution ended."), std::string::npos)
                << read(data / "log.txt");
        }
    }
}

// A worker thread that stops (KORVEL_TEST_STOP_THREAD stops one at its start as a thrown
// error would) ends the run at once, in the engine's shutdown, with a failure.
TEST_F(EarlyEndE2e, ADeadWorkerThreadEndsTheRunWithAFailure) {
    const struct {
        const char* thread;
        const char* panicked;
    } workers[] = {{"render", "Render thread panicked!"}, {"update", "Update thread panicked!"}};
    for (const auto& worker : workers) {
        const std::vector<Role> all = roles(dir_ / "out");
        for (const Role& role : all) {
            const std::string name = std::string("dead_") + worker.thread + "_" + role.name;
            SCOPED_TRACE(name);
            const fs::path data = run_dir(name);
            korvel_test::Drelvane program(
                kExe, data, data / "output.txt", role.args,
                {std::string("KORVEL_TEST_STOP_THREAD=") + worker.thread});
            ASSERT_TRUE(program.started());
            EXPECT_EQ(program.wait_exit(60s), 1);
            const std::string log = read(data / "log.txt");
            EXPECT_NE(log.find(worker.panicked), std::string::npos) << log;
            EXPECT_NE(log.find("Execution ended."), std::string::npos) << log;
            EXPECT_NE(read(data / "output.txt").find("Engine failed to execute."),
                      std::string::npos);
        }
    }
}

// Under libfaketime lavapipe's waits never end: the render thread stays inside the driver, as
// it would with a hung GPU. A request to end the picker then ends it at the shutdown deadline,
// naming the thread, with a failure, instead of never.
TEST_F(EarlyEndE2e, AThreadHeldInTheDriverEndsThePickerAtTheShutdownDeadline) {
    const fs::path faketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
    if (!fs::exists(faketime)) {
        GTEST_SKIP() << "needs libfaketime (Debian: faketime)";
    }
    korvel_test::XTestDisplay x;
    ASSERT_TRUE(x) << "cannot open the display";
    for (const bool close_window : {false, true}) {
        const std::string name = close_window ? "held_closed" : "held_SIGTERM";
        SCOPED_TRACE(name);
        const fs::path data = run_dir(name);
        korvel_test::Drelvane program(kExe, data, data / "output.txt", {},
                                      {"LD_PRELOAD=" + faketime.string(), "FAKETIME=+0 x1"});
        ASSERT_TRUE(program.started());
        const auto pid = static_cast<std::uint32_t>(program.pid());
        const auto window = x.wait_for([&](const korvel_test::XWindowInfo& w) {
            return w.viewable && w.pid == pid && w.title == "Korvel";
        });
        ASSERT_TRUE(window.has_value()) << read(data / "output.txt");
        // The update thread reports its steps each second; a render thread that reports no
        // frame by the fifth report is held. The hold is not certain: a loaded machine can
        // draw a late first frame, or the driver can give the device up and the picker end by
        // itself, so a run that drew or ended is skipped, not judged.
        const auto reports = [&](const std::string& text) {
            const std::string log = read(data / "log.txt");
            std::size_t count = 0;
            for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
                ++count;
            }
            return count;
        };
        const auto drew_or_ended = [&] {
            return reports("FPS: ") > 0 || reports("Execution ended.") > 0;
        };
        ASSERT_TRUE(eventually([&] { return reports("UPS: ") >= 5 || drew_or_ended(); }, 180s))
            << read(data / "log.txt");
        if (drew_or_ended()) {
            GTEST_SKIP() << "libfaketime did not hold the driver here";
        }
        if (close_window) {
            x.request_close(window->id);
        } else {
            ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
        }
        const auto code = program.wait_exit(120s);
        const std::string log = read(data / "log.txt");
        if (code == 0 && (reports("FPS: ") > 0 || reports("Render error: ") > 0)) {
            GTEST_SKIP() << "the driver let go after all";
        }
        EXPECT_EQ(code, 1) << program.how_it_ended();
        EXPECT_NE(log.find("Main thread: Shutdown signal received."), std::string::npos) << log;
        EXPECT_NE(log.find("Shutdown overdue: the render"), std::string::npos) << log;
        EXPECT_NE(log.find("Ending the process without waiting any longer."), std::string::npos)
            << log;
    }
}

}  // namespace
