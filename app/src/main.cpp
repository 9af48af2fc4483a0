#include <cstdio>
#include <exception>
#include <utility>

#include "command_arguments.h"
#include "entry_point.h"
#include "platform/standard_streams.h"
#include "platform/stop_signal.h"
#ifndef _WIN32
#include "platform/linux/x11_error_filter.h"
#endif

namespace {

template <class Char>
int run_drelvane(int argc, Char** argv) {
    // Before anything opens a file or a pipe, which would otherwise take the number of a
    // standard stream the caller closed.
    core::platform::open_closed_standard_streams();
    // Standard output may be a pipe whose reader goes away (a launcher, `| less`): a write
    // there fails and is dropped, and the process and its log file go on.
    core::platform::ignore_broken_pipe();
    // Then: a request to end that comes while the process starts up waits for the role's
    // shutdown instead of ending it half made or being lost.
    auto stops = core::platform::StopSignalWatch::start();
#ifndef _WIN32
    // Xlib's handler is one for the whole process: set before any connection opens, every
    // failed X request of any part of the program is logged instead of ending it.
    const core::platform::X11ErrorFilter x11_errors;
#endif
    if (!stops.ok()) {
        std::fprintf(stderr, "drelvane: cannot watch for stop requests: %s\n",
                     stops.error().description().c_str());
        return 1;
    }
    try {
        return drelvane::run_main(drelvane::command_arguments(argc, argv), *stops);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "drelvane: %s\n", e.what());
        return 1;
    }
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
    return run_drelvane(argc, argv);
}
