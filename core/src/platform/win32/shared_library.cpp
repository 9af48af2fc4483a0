#include "platform/shared_library.h"

#include "platform/win32/error_text.h"
#include "platform/win32/wide_text.h"

#include <windows.h>

#include <string>

namespace core::platform {

util::Result<SharedLibrary> SharedLibrary::open(std::string_view name) {
    const std::wstring file = win32::to_wide(name);
    // A bare name is looked up in the application and system folders only, never in the
    // current directory, so a planted DLL there is not picked up.
    const bool bare = name.find_first_of("/\\") == std::string_view::npos;
    DWORD old_mode = 0;
    ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode);
    HMODULE module =
        ::LoadLibraryExW(file.c_str(), nullptr, bare ? LOAD_LIBRARY_SEARCH_DEFAULT_DIRS : 0);
    const DWORD error = ::GetLastError();
    ::SetThreadErrorMode(old_mode, nullptr);
    if (module == nullptr) {
        return util::Error::text("LoadLibrary " + std::string(name) + ": " +
                                 win32::error_text(error));
    }
    return SharedLibrary(module);
}

SharedLibrary::RawSymbol SharedLibrary::raw_symbol(const char* name) const {
    if (handle_ == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<RawSymbol>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void SharedLibrary::close() noexcept {
    if (handle_ != nullptr) {
        ::FreeLibrary(static_cast<HMODULE>(handle_));
        handle_ = nullptr;
    }
}

}  // namespace core::platform
