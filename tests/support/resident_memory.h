#pragma once

#include <cstddef>
#include <fstream>
#include <optional>

#if defined(__linux__)
#include <unistd.h>
#endif

namespace korvel_test {

// The process's resident set in bytes; none where the system does not say.
inline std::optional<std::size_t> resident_bytes() {
#if defined(__linux__)
    std::ifstream statm("/proc/self/statm");
    std::size_t total = 0;
    std::size_t resident = 0;
    if (statm >> total >> resident) {
        return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    }
#endif
    return std::nullopt;
}

}  // namespace korvel_test
