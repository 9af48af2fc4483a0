#include "background/start_background.h"

#include <cstdio>

namespace drelvane::background {

void start_desktop_background() {
    std::fputs("drelvane: the desktop host (--background) is not built\n", stderr);
}

}  // namespace drelvane::background
