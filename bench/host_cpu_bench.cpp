// Process CPU of a desktop-host child showing PlasmaRing on a 1920 x 1080 monitor, with the
// 30 and 60 frames-a-second caps: the built drelvane started with --background --child on an
// Xvfb of its own, measured from /proc over ten seconds once it draws; and with the 60 cap
// while a window over the whole monitor covers it (it should draw nothing then). Linux only;
// run the release build: build/release/bench/host_cpu_bench.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/executable_path.h"
// Last: Xlib's macros must not reach the headers above.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// User plus system time of the process, in seconds.
double cpu_seconds(std::uint32_t pid) {
    const std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) {  // state .. cmajflt: fields 3 to 13
        fields >> skip;
    }
    unsigned long long user = 0;
    unsigned long long system = 0;
    fields >> user >> system;
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

// The mean of the "FPS: N" lines logged after the first `skip` of them.
double mean_fps(const std::string& log, std::size_t skip) {
    std::size_t seen = 0;
    double sum = 0.0;
    int count = 0;
    for (std::size_t at = log.find("FPS: "); at != std::string::npos;
         at = log.find("FPS: ", at + 1)) {
        if (seen++ >= skip) {
            sum += std::stod(log.substr(at + 5));
            ++count;
        }
    }
    return count == 0 ? 0.0 : sum / count;
}

std::size_t fps_lines(const std::string& log) {
    std::size_t count = 0;
    for (std::size_t at = log.find("FPS: "); at != std::string::npos;
         at = log.find("FPS: ", at + 1)) {
        ++count;
    }
    return count;
}

// A window over the whole screen, above everything, while it lives.
class Cover {
  public:
    Cover() : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) {
            return;
        }
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = WhitePixel(display_, DefaultScreen(display_));
        window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0,
                                DisplayWidth(display_, DefaultScreen(display_)),
                                DisplayHeight(display_, DefaultScreen(display_)), 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                                &attributes);
        XMapRaised(display_, window_);
        XSync(display_, False);
    }
    ~Cover() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    Cover(const Cover&) = delete;
    Cover& operator=(const Cover&) = delete;

  private:
    Display* display_;
    Window window_ = 0;
};

struct Measured {
    double cpu_per_second = 0.0;
    double fps = 0.0;
};

std::optional<Measured> measure(const fs::path& drelvane, const fs::path& data, const char* cap,
                                bool covered) {
    fs::remove_all(data);
    fs::create_directories(data);
    std::ofstream(data / "settings.txt")
        << "frame_rate=" << cap << "\nresolution=manual\nrender_scale=1.00\n";
    std::ofstream(data / "config.txt") << "plasma-ring";
    core::platform::set_env_var("KORVEL_DATA_DIR", data.string());
    auto started = core::platform::ChildProcess::spawn(drelvane, {"--background", "--child"});
    if (!started.ok()) {
        return std::nullopt;
    }
    core::platform::ChildProcess child = std::move(started).value();
    const fs::path log = data / "background.txt";
    for (int i = 0; i < 1200 && fps_lines(read_all(log)) < 5; ++i) {
        std::this_thread::sleep_for(100ms);
    }
    std::optional<Measured> result;
    std::optional<Cover> cover;
    if (covered) {
        cover.emplace();
        for (int i = 0; i < 100 && read_all(log).find(" is covered") == std::string::npos; ++i) {
            std::this_thread::sleep_for(100ms);
        }
        // A frame under way when the cover came may still end.
        std::this_thread::sleep_for(2s);
    }
    const std::size_t before = fps_lines(read_all(log));
    if (before >= 5) {
        const double start = cpu_seconds(child.id());
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(10s);
        const double end = cpu_seconds(child.id());
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        result = Measured{(end - start) / wall, mean_fps(read_all(log), before)};
    }
    child.close_input();
    if (!child.wait_for(20s)) {
        child.kill_and_wait();
    }
    return result;
}

}  // namespace

int main() {
    const auto exe = core::platform::executable_path();
    if (!exe.ok()) {
        return 1;
    }
    const fs::path drelvane = exe->parent_path().parent_path() / "app" / "drelvane";
    const fs::path work =
        fs::temp_directory_path() / ("host_cpu_bench_" + std::to_string(::getpid()));
    fs::create_directories(work);
    // Xvfb picks a free display and writes its number where it is told.
    auto xvfb = core::platform::ChildProcess::spawn(
        "/bin/sh", {"-c",
                    "exec Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp -noreset > \"$0\" "
                    "2>/dev/null",
                    (work / "display").string()});
    if (!xvfb.ok()) {
        std::fputs("cannot start Xvfb\n", stderr);
        return 1;
    }
    std::string display;
    for (int i = 0; i < 500 && display.empty(); ++i) {
        const std::string text = read_all(work / "display");
        if (!text.empty() && text.back() == '\n') {
            display = ":" + text.substr(0, text.size() - 1);
        }
        std::this_thread::sleep_for(10ms);
    }
    core::platform::set_env_var("DISPLAY", display);
    core::platform::set_env_var("KORVEL_HEADLESS", "1");

    std::printf("host child, PlasmaRing, 1920x1080, render scale 1\n");
    std::printf("%-12s %14s %10s\n", "cap", "CPU s per s", "frames/s");
    for (const auto& [cap, covered] :
         {std::pair{"30", false}, std::pair{"60", false}, std::pair{"60", true}}) {
        const std::string name = std::string(cap) + (covered ? " covered" : "");
        const auto measured =
            measure(drelvane, work / ("data_" + std::to_string(name.size()) + cap), cap, covered);
        if (measured) {
            std::printf("%-12s %14.3f %10.1f\n", name.c_str(), measured->cpu_per_second,
                        measured->fps);
        } else {
            std::printf("%-12s %14s %10s\n", name.c_str(), "no frames", "-");
        }
        std::fflush(stdout);
    }
    xvfb->kill_and_wait();
    fs::remove_all(work);
    return 0;
}
