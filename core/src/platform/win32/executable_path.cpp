/*
 * Finds the path of the running program, retrying with a larger buffer until the whole path fits.
 */
#include "platform/executable_path.h"

#include "platform/win32/error_text.h"

#include <windows.h>

#include <string>

namespace core::platform {

util::Result<std::filesystem::path> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0) {
            return util::Error::text("GetModuleFileNameW: " + win32::error_text(::GetLastError()));
        }
        // A full buffer means the path was cut off.
        if (length < size) {
            buffer.resize(length);
            return std::filesystem::path(std::move(buffer));
        }
        // From MAX_PATH (260) the size goes to 520, then 1040, so a path of 300 characters fits on
        // the second try.
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace core::platform
