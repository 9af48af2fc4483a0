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
//   fds     reports each descriptor it was started with, one line "fd N -> TARGET" each, and
//           "SIGPIPE ignored" when it started so (Linux; elsewhere nothing), then "end", and
//           ends with 0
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
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#endif

// Read before the report is opened, which would be among them.
std::vector<std::string> open_descriptors() {
    std::vector<std::string> lines;
#ifndef _WIN32
    DIR* listing = opendir("/proc/self/fd");
    if (listing == nullptr) {
        return {"fd listing failed"};
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || std::atoi(name.c_str()) == dirfd(listing)) {
            continue;
        }
        char target[PATH_MAX] = {};
        const ssize_t length =
            readlink(("/proc/self/fd/" + name).c_str(), target, sizeof(target) - 1);
        lines.push_back("fd " + name + " -> " +
                        std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0));
    }
    closedir(listing);
    struct sigaction pipe_signal {};
    if (sigaction(SIGPIPE, nullptr, &pipe_signal) == 0 && pipe_signal.sa_handler == SIG_IGN) {
        lines.push_back("SIGPIPE ignored");
    }
#endif
    return lines;
}

int main(int argc, char** argv) {
    const std::vector<std::string> descriptors = open_descriptors();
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
    if (mode == "fds") {
        for (const std::string& line : descriptors) {
            report << line << '\n';
        }
        report << "end\n";
        return report.flush() ? 0 : 1;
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
