#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace core::platform::win32 {

// The command line that the C runtime of the started program splits back into exactly the
// program and these arguments.
std::wstring command_line(const std::filesystem::path& program,
                          const std::vector<std::filesystem::path>& arguments);

}  // namespace core::platform::win32
