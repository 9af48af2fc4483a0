#include "background/run_background.h"

#include <cstdio>
#include <cstdlib>

namespace drelvane::background {

void run_background(const BackgroundCommand&) {
    std::fputs("drelvane: the desktop host (--background) is not built\n", stderr);
    std::exit(1);
}

}  // namespace drelvane::background
