/*
 * Moves a held lock between objects, leaving the source with kNoHandle so that each handle has one
 * owner to release it.
 */
#include "platform/instance_lock.h"

#include <utility>

// The back ends (linux/, win32/) take, look for and release the lock; ownership moves alike on
// both.

namespace core::platform {

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : path_(std::move(other.path_)),
      weakness_(std::move(other.weakness_)),
      lock_(std::exchange(other.lock_, kNoHandle)),
      stop_event_(std::exchange(other.stop_event_, kNoHandle)),
      name_(std::exchange(other.name_, kNoHandle)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        // Gives up the role held so far before taking over the other; the self-assignment check
        // keeps this from dropping the lock being kept.
        release();
        path_ = std::move(other.path_);
        weakness_ = std::move(other.weakness_);
        lock_ = std::exchange(other.lock_, kNoHandle);
        stop_event_ = std::exchange(other.stop_event_, kNoHandle);
        name_ = std::exchange(other.name_, kNoHandle);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    release();
}

bool InstanceLock::is_held(const std::filesystem::path& id_file) {
    // A holder whose pid cannot be named still counts.
    return find_holder(id_file).has_value();
}

}  // namespace core::platform
