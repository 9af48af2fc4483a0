#pragma once

#include "util/result.h"

#include <cstdint>
#include <filesystem>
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

}  // namespace core::platform
