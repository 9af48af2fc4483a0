#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace korvel_test {

// Asks `done` every `every` until it holds or `limit` has passed; whether it held.
inline bool eventually(const std::function<bool()>& done, std::chrono::steady_clock::duration limit,
                       std::chrono::milliseconds every = std::chrono::milliseconds(50)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(every);
    }
    return true;
}

}  // namespace korvel_test
