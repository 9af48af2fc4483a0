/*
 * Returns nothing for command lines that do not start with "--background"; for those that do,
 * prints a message and exits with 1.
 */
#include "background/background_args.h"

#include <cstdio>
#include <cstdlib>

namespace drelvane::background {

std::optional<BackgroundCommand> parse_background_args(std::span<const std::string> args) {
    if (args.empty() || args.front() != "--background") {
        return std::nullopt;
    }
    std::fputs("drelvane: the desktop host (--background) is not built\n", stderr);
    std::exit(1);
}

}  // namespace drelvane::background
