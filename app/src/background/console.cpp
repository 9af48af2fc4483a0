#include "background/console.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <cstdio>
#endif

namespace drelvane::background {

#ifdef _WIN32

namespace {

// A GUI program's C streams start unconnected unless its parent handed it handles (a pipe, a
// file): only the unconnected ones are pointed at the console.
void connect_to_console(std::FILE* stream) {
    const int fd = _fileno(stream);
    if (fd >= 0 && _get_osfhandle(fd) >= 0) {
        return;
    }
    // On failure the stream stays unconnected, as it was.
    (void)std::freopen("CONOUT$", "w", stream);
}

}  // namespace

void attach_parent_console() {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
        return;
    }
    connect_to_console(stdout);
    connect_to_console(stderr);
}

#else

void attach_parent_console() {}

#endif

}  // namespace drelvane::background
