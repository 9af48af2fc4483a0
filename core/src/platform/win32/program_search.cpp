/*
 * Resolves a program name to a path, reading PATH itself so that it can hand SearchPathW an
 * explicit list of folders.
 */
#include "platform/win32/program_search.h"

#include <windows.h>

#include <string>

#include "platform/win32/error_text.h"

namespace core::platform::win32 {

util::Result<std::filesystem::path> locate_program(const std::filesystem::path& program) {
    if (program.has_parent_path()) {
        return program;
    }
    std::wstring search;
    for (DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0); size != 0;) {
        search.assign(size, L'\0');
        const DWORD length = ::GetEnvironmentVariableW(L"PATH", search.data(), size);
        // On success the length excludes the terminating null, so it is below `size`. Otherwise
        // PATH grew between the two calls and the loop retries with the new size.
        if (length < size) {
            search.resize(length);
            break;
        }
        size = length;
    }
    if (search.empty()) {
        return util::Error::text(error_text(ERROR_FILE_NOT_FOUND));
    }
    std::wstring found(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::SearchPathW(search.c_str(), program.c_str(), L".exe",
                                           static_cast<DWORD>(found.size()), found.data(), nullptr);
        if (length == 0) {
            return util::Error::text(error_text(::GetLastError()));
        }
        // A result that does not fit returns the needed size, null included, which becomes the
        // next buffer size.
        if (length < found.size()) {
            found.resize(length);
            return std::filesystem::path(found);
        }
        found.assign(length, L'\0');
    }
}

}  // namespace core::platform::win32
