#pragma once

#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace core::platform {

// Makes one process at a time the holder of a role, named by the file that records the
// holder's process id. The lock lives exactly as long as its holder, and a holder is named only
// by what the system itself says of the lock, never by the file's text: an id the system has
// since given to an unrelated process, or one written in another pid namespace, is never taken
// for the holder. Nor does the lock live in the file alone: with the file or its folder removed,
// the role stays held and its holder can still be named where the name below reaches.
// Linux: an open-file-description lock on the id file, which only its owner can write, is the
// lock of record; the holder's POSIX lock on a byte far past the file's end names it to every
// pid namespace that sees it. An abstract-namespace socket named after the file's path is a hint
// beside it, for holders whose file was removed: a process of another user on that name never
// counts, whatever it does. Windows: a named mutex, a named event for stop requests and a named
// mapping holding the holder's id, all three derived from the file's path in the session's
// namespace.
class InstanceLock {
  public:
    // Who holds a lock.
    struct Holder {
        // The holder's id in the caller's pid namespace, as the system names it; none when it
        // cannot be named (Linux: a holder in a pid namespace the caller does not see, or one
        // of an older version of this program).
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
    // the process, sent only once it is held and found to be the lock's holder still; Windows:
    // the holder's stop event. False when the request could not be made, or `pid` is not the
    // holder any more.
    static bool request_stop(const std::filesystem::path& id_file, std::uint32_t pid);
    // Ends the holder, whose id is `pid`, at once, with the processes it started. Linux: SIGKILL
    // to the holder once it is found to be the lock's holder still, and to those of its
    // children that run the same program; Windows: the holder's process tree, when the
    // holder runs this very program. False when nothing was sent.
    static bool force_end(const std::filesystem::path& id_file, std::uint32_t pid);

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
    // Why the lock is held in a weaker form than usual, for the holder's log: Linux: the
    // name beside the file could not be taken (another user's process holds it), so a second
    // holder is kept off only while the file stays in place. Empty otherwise.
    const std::string& weakness() const { return weakness_; }

  private:
    InstanceLock(std::filesystem::path path, std::intptr_t lock, std::intptr_t stop_event,
                 std::intptr_t name)
        : path_(std::move(path)), lock_(lock), stop_event_(stop_event), name_(name) {}
    void release() noexcept;

    static constexpr std::intptr_t kNoHandle = -1;

    std::filesystem::path path_;
    std::string weakness_;
    std::intptr_t lock_ = kNoHandle;  // the id file's descriptor on Linux, the mutex on Windows
    std::intptr_t stop_event_ = kNoHandle;  // Windows only
    std::intptr_t name_ = kNoHandle;  // the listening socket on Linux, the id's mapping on Windows
};

}  // namespace core::platform
