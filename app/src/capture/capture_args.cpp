#include "capture/capture_args.h"

#include <cstdio>
#include <cstdlib>

namespace drelvane::capture {

std::optional<CaptureOptions> parse_capture_args(std::span<const std::string> args) {
    if (args.empty()) {
        return std::nullopt;
    }
    std::fputs("drelvane: the capture tool is not built\n", stderr);
    std::exit(1);
}

}  // namespace drelvane::capture
