#include "platform/file_lock.h"

#include <utility>

// The back ends (linux/, win32/) open, lock and release the file; ownership moves alike on both.

namespace core::platform {

FileLock::FileLock(FileLock&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, kNoHandle)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
}

FileLock::~FileLock() {
    release();
}

}  // namespace core::platform
