#pragma once

#include <thread>

#include "util/rw_lock.h"

namespace korvel_test {

// Makes the next lock of `lock` fail as if a writer had died holding it.
template <class T>
void poison(core::util::RwLock<T>& lock) {
    std::thread([&] {
        try {
            auto guard = lock.write();
            throw 1;
        } catch (int) {
        }
    }).join();
}

}  // namespace korvel_test
