#pragma once

#include <cstdint>
#include <string>

namespace core::platform::win32 {

// The system's message for a GetLastError code, as one line of UTF-8.
std::string error_text(std::uint32_t code);

}  // namespace core::platform::win32
