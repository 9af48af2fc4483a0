#pragma once

#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace core::platform {

// Makes one process at a time the holder of a role, named by the file that records the
// holder's process id. The lock lives exactly as long as its holder, so a recorded id is
// trusted only while the lock is held: an id the system has since given to an unrelated
// process is never taken for the holder. Nor does the lock live in the file: whatever happens
// to the file or its folder (removed, emptied, written over), the role stays held and its
// holder can still be named. Linux: an abstract-namespace socket named after the file's path,
// whose peer credentials name the holder, backed by an open-file-description lock on the id
// file; Windows: a named mutex, a named event for stop requests and a named mapping holding
// the holder's id, all three derived from the file's path.
class InstanceLock {
  public:
    // Who holds a lock.
    struct Holder {
        // None when the lock cannot name its holder (Linux: a holder in another network
        // namespace, or too many callers at once); the id file may.
        std::optional<std::uint32_t> pid;
    };

    // Takes the lock without waiting, creating the file's folder when missing, and replaces the
    // file whole with one holding this process's id (decimal digits, no line end). Absent when
    // another live process holds it; an error text with the path when the lock cannot be taken
    // or the id not written, and then the old file is left as it was and the lock not held.
    static util::Result<std::optional<InstanceLock>> try_acquire(
        const std::filesystem::path& id_file);
    // The live holder of the lock of `id_file`, if any; never takes the lock, and reads
    // nothing from the file.
    static std::optional<Holder> find_holder(const std::filesystem::path& id_file);
    // Whether some live process holds the lock of `id_file`; never takes it.
    static bool is_held(const std::filesystem::path& id_file);
    // Asks the holder, whose id is `pid`, to end the way an interrupt would. Linux: SIGTERM to
    // the process; Windows: the holder's stop event. False when the request could not be made.
    static bool request_stop(const std::filesystem::path& id_file, std::uint32_t pid);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    // Answers those that looked for the holder since the last call, and says whether one
    // asked it to stop. Windows: whether request_stop was called for this lock. Linux: always
    // false (the request arrives as a signal); those that looked left a connection each, taken
    // here, which would fill the socket's queue in the end. A holder calls it now and then.
    bool stop_requested();
    // Deletes the id file while the lock is still held, so nobody can have replaced it.
    util::Result<void> remove_file();

  private:
    InstanceLock(std::filesystem::path path, std::intptr_t lock, std::intptr_t stop_event,
                 std::intptr_t name)
        : path_(std::move(path)), lock_(lock), stop_event_(stop_event), name_(name) {}
    void release() noexcept;

    static constexpr std::intptr_t kNoHandle = -1;

    std::filesystem::path path_;
    std::intptr_t lock_ = kNoHandle;  // the id file's descriptor on Linux, the mutex on Windows
    std::intptr_t stop_event_ = kNoHandle;  // Windows only
    std::intptr_t name_ = kNoHandle;  // the listening socket on Linux, the id's mapping on Windows
};

}  // namespace core::platform
