/*
 * Grows a file by moving its end rather than writing data: on Windows through a sparse file and
 * the Win32 calls, elsewhere through the standard library's resize.
 */
#include "support/extend_file.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#endif

namespace korvel_test {

#ifdef _WIN32

void extend_file(const std::filesystem::path& path, std::uintmax_t size) {
    // Share mode 0 makes the open fail while another handle has the file open, so a test closes
    // its own stream first.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "cannot open " + path.string());
    }
    // Sparse where the file system has it, so not even NTFS reserves the space.
    DWORD returned = 0;
    // The result is ignored: a file system without sparse files still gets the new length.
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool ok = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    // Read before CloseHandle, which may overwrite the thread's last error.
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok) {
        throw std::system_error(static_cast<int>(error), std::system_category(),
                                "cannot extend " + path.string());
    }
}

#else

void extend_file(const std::filesystem::path& path, std::uintmax_t size) {
    std::filesystem::resize_file(path, size);
}

#endif

}  // namespace korvel_test
