/*
 * Turns Windows error codes into one line of UTF-8 that always carries the number.
 */
#include "platform/win32/error_text.h"

#include "platform/win32/wide_text.h"

#include <windows.h>

#include <fmt/format.h>

namespace core::platform::win32 {

std::string error_text(std::uint32_t code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in `buffer`, which
    // LocalFree must release.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length != 0 && buffer != nullptr) {
        text = from_wide(std::wstring_view(buffer, length));
    }
    if (buffer != nullptr) {
        ::LocalFree(buffer);
    }
    // System messages end in a period and line break: "Access is denied.\r\n" for code 5 becomes
    // "Access is denied (error 5)".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    if (text.empty()) {
        return fmt::format("error {}", code);
    }
    return fmt::format("{} (error {})", text, code);
}

// Call it right after the failure, before another system call replaces the code.
util::Error last_error() {
    return util::Error::text(error_text(::GetLastError()));
}

}  // namespace core::platform::win32
