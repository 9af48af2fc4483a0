#pragma once

#include <filesystem>

#include "util/result.h"

namespace core::platform::win32 {

// The file a program name stands for: a path with a folder as it is, a bare name looked up
// in PATH alone (CreateProcess would try the current folder and the system folders before
// it), ".exe" added when the name has no extension.
util::Result<std::filesystem::path> locate_program(const std::filesystem::path& program);

}  // namespace core::platform::win32
