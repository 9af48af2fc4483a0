#include "platform/thread_name.h"

#include "platform/win32/wide_text.h"

#include <windows.h>

#include <string>

namespace core::platform {

void set_current_thread_name(const std::string& name) {
    // SetThreadDescription exists from Windows 10 1607 on and older mingw headers lack it,
    // so it is looked up at run time.
    using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    if (kernel32 == nullptr) {
        return;
    }
    auto set_description = reinterpret_cast<SetThreadDescriptionFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "SetThreadDescription")));
    if (set_description == nullptr) {
        return;
    }
    const std::wstring wide = win32::to_wide(name);
    set_description(GetCurrentThread(), wide.c_str());
}

}  // namespace core::platform
