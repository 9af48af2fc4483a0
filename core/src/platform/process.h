#pragma once

#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace core::platform {

std::uint32_t process_id();
// The calling thread's id as the system numbers it; unique among the threads running now.
std::uint32_t thread_id();

#if !defined(_WIN32)
// The effective user id, the owner of every file this process creates.
std::uint32_t user_id();
#endif

// Whether a process with this id exists and has not ended. Windows: it can be opened for a
// limited query and its exit code is still STILL_ACTIVE; Linux: it exists and is not a zombie.
bool process_alive(std::uint32_t pid);

// Starts `program` with `arguments` (no shell) as a process of its own that outlives this one:
// Windows: detached from the console in a new process group; Linux: in a new session, reaped
// by this process when it ends first. Its standard streams are the null device and it
// inherits nothing else. Its process id, or the system's error text.
util::Result<std::uint32_t> spawn_detached(const std::filesystem::path& program,
                                           const std::vector<std::string>& arguments);

// Ends the process and every process it started (their descendants too), at once and without
// asking: the tree is read first, then every member is killed (SIGKILL, TerminateProcess).
// Failures are ignored.
void kill_process_tree(std::uint32_t pid);

#if !defined(_WIN32)
// A process held by a descriptor of its own (a pidfd): a signal sent through it reaches that
// very process or none, even once the process has ended and its id passed to another. Kernels
// without such descriptors (before 5.3) hold the id only.
class HeldProcess {
  public:
    // Absent when no process has this id (or it is not one of this pid namespace).
    static std::optional<HeldProcess> open(std::uint32_t pid);

    HeldProcess(HeldProcess&& other) noexcept;
    HeldProcess& operator=(HeldProcess&& other) noexcept;
    HeldProcess(const HeldProcess&) = delete;
    HeldProcess& operator=(const HeldProcess&) = delete;
    ~HeldProcess();

    std::uint32_t pid() const { return pid_; }
    // False when the process has ended or may not be signalled by this one.
    bool signal(int number) const;

  private:
    HeldProcess(int fd, std::uint32_t pid) : fd_(fd), pid_(pid) {}

    int fd_ = -1;
    std::uint32_t pid_ = 0;
};

// The live children of `pid` that run the same executable file as it, each held; read while
// `pid` is still their parent.
std::vector<HeldProcess> children_running_same_program(std::uint32_t pid);
#endif

}  // namespace core::platform
