// A stand-in for a desktop-host child in tests of the code that starts, feeds and ends child
// processes. How it behaves comes from its first argument, or, when that is "--background"
// (started as a host child would be), from KORVEL_FAKE_CHILD_MODE; where it reports comes
// from the second argument or KORVEL_FAKE_CHILD_DIR.
//
// Modes:
//   exit:N  ends at once with exit code N
//   fail-until:T  ends at once with exit code 3 before the system clock reaches T
//           (milliseconds since 1970), as read from then on
//   read    copies each line of its standard input to its report and ends with 0 at the end
//           of the input; the line "exit N" ends it with N at once
//   hang    as read, but waits for ever once its input has ended
//   idle    neither reads its input nor ends (for a minute at most)
//
// The report is the file <dir>/<pid>.txt: its arguments on the first line (joined by "|"), then one
// line per line read, then "eof" when the input ended.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string mode;
    std::string dir;
    if (!args.empty() && args[0] != "--background") {
        mode = args[0];
        dir = args.size() > 1 ? args[1] : ".";
    } else {
        const char* m = std::getenv("KORVEL_FAKE_CHILD_MODE");
        const char* d = std::getenv("KORVEL_FAKE_CHILD_DIR");
        mode = m != nullptr ? m : "read";
        dir = d != nullptr ? d : ".";
    }
    std::ofstream report(dir + "/" + std::to_string(getpid()) + ".txt", std::ios::binary);
    for (std::size_t i = 0; i < args.size(); ++i) {
        report << (i == 0 ? "" : "|") << args[i];
    }
    report << '\n' << std::flush;

    if (mode.rfind("exit:", 0) == 0) {
        return std::atoi(mode.c_str() + 5);
    }
    if (mode.rfind("fail-until:", 0) == 0) {
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        if (now.count() < std::atoll(mode.c_str() + 11)) {
            return 3;
        }
    }
    if (mode == "idle") {
        std::this_thread::sleep_for(std::chrono::minutes(1));
        return 0;
    }
    for (std::string line; std::getline(std::cin, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        report << line << '\n' << std::flush;
        if (line.rfind("exit ", 0) == 0) {
            return std::atoi(line.c_str() + 5);
        }
    }
    report << "eof\n" << std::flush;
    while (mode == "hang") {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return 0;
}
