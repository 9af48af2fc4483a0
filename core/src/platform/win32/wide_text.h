#pragma once

#include <string>
#include <string_view>

namespace core::platform::win32 {

// UTF-8 <-> UTF-16 for the wide Win32 calls. Ill-formed input becomes U+FFFD.
std::wstring to_wide(std::string_view utf8);
std::string from_wide(std::wstring_view wide);

}  // namespace core::platform::win32
