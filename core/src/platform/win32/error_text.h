#pragma once

#include <cstdint>
#include <string>

#include "util/result.h"

namespace core::platform::win32 {

// The system's message for a GetLastError code, as one line of UTF-8.
std::string error_text(std::uint32_t code);

// The calling thread's last error (GetLastError) as an error value.
util::Error last_error();

}  // namespace core::platform::win32
