#pragma once

// One run of the built drelvane for an end-to-end test, driven to its end.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "support/drelvane_process.h"
// Last: Xlib's macros must not reach the headers above.
#include "support/x11_test_window.h"

namespace korvel_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_all(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// One run of the program with its own data directory, from start until its window is closed
// once `wait_for_line` is in its log (or two minutes have passed: a busy machine is slow).
// The environment is passed on, so the child finds the same driver and layers as the test.
struct DrelvaneRun {
    std::string log;     // log.txt of the run
    std::string output;  // standard output and error
    std::optional<int> exit_code;
    std::string failure;  // why the run could not be driven to its end
};

inline DrelvaneRun run_drelvane(const fs::path& data_dir, const std::string& wait_for_line) {
    DrelvaneRun run;
    const fs::path exe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";
    const fs::path output = data_dir / "stdout.txt";
    korvel_test::Drelvane program(exe, data_dir, output);
    if (!program.started()) {
        run.failure = "cannot start " + exe.string();
        return run;
    }

    korvel_test::XTestDisplay x;
    const auto window = x.wait_for([&](const korvel_test::XWindowInfo& w) {
        return w.viewable && w.pid == static_cast<std::uint32_t>(program.pid()) &&
               w.title == "Korvel";
    });
    // What the test waits for comes from the render thread, after the window shows.
    const auto deadline = std::chrono::steady_clock::now() + 2min;
    while (read_all(data_dir / "log.txt").find(wait_for_line) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    if (window) {
        x.request_close(window->id);
        // A busy machine may take a minute to finish the frames in flight and end.
        run.exit_code = program.wait_exit(2min);
    } else {
        run.failure = "no window of drelvane appeared";
    }
    if (program.running()) {
        run.failure += " (killed)";  // the destructor kills it
    }
    run.log = read_all(data_dir / "log.txt");
    run.output = read_all(output);
    return run;
}

}  // namespace korvel_test
