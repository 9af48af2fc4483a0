#pragma once

#include <windows.h>

#include <filesystem>
#include <vector>

#include "platform/win32/handle.h"
#include "util/result.h"

namespace core::platform::win32 {

struct StartedProgram {
    Handle process;
    Handle thread;
};

// Starts `program` (found as locate_program finds it) without a window, with `input`, `output`
// and `error` as its standard handles; it inherits those three and no other handle.
// `extra_flags` are added to the creation flags (CREATE_SUSPENDED, say).
util::Result<StartedProgram> start_with_std_handles(
    const std::filesystem::path& program, const std::vector<std::filesystem::path>& arguments,
    HANDLE input, HANDLE output, HANDLE error, DWORD extra_flags = 0);

}  // namespace core::platform::win32
