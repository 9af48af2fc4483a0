#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

namespace korvel_test {

// The counts of the "FPS: N" lines of an engine's log, one a second.
inline std::vector<int> frame_counts(const std::string& log) {
    std::vector<int> counts;
    for (std::size_t at = log.find("FPS: "); at != std::string::npos;
         at = log.find("FPS: ", at + 1)) {
        counts.push_back(std::atoi(log.c_str() + at + 5));
    }
    return counts;
}

}  // namespace korvel_test
