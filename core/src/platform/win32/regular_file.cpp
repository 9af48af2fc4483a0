/*
 * Opens disk files for reading, refusing folders and devices, and reads them in blocks. The size
 * is taken once at opening, and the handle is kept as an integer that is cast back for each system
 * call.
 */
#include "platform/regular_file.h"

#include "platform/path_text.h"
#include "platform/win32/os_error.h"

#include <windows.h>

#include <fmt/format.h>

#include <algorithm>

namespace core::platform {

namespace fs = std::filesystem;

namespace {

HANDLE handle_of(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

util::Result<RegularFile> RegularFile::open(const fs::path& path) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open at all.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return os_error("Cannot open", path, ::GetLastError());
    }
    // Pipes, consoles and devices such as NUL are not disk files.
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        return util::Error::text(
            fmt::format("Cannot read {}: not a regular file", path_to_utf8(path)));
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file, &size)) {
        // Saved first, because CloseHandle may replace the thread's last error.
        const DWORD code = ::GetLastError();
        ::CloseHandle(file);
        return os_error("Cannot inspect", path, code);
    }
    return RegularFile(path, reinterpret_cast<std::intptr_t>(file),
                       static_cast<std::uint64_t>(size.QuadPart));
}

// Fills the buffer as far as the file allows, so a count below the buffer size means the end was
// reached.
util::Result<std::size_t> RegularFile::read(std::span<std::byte> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(buffer.size() - done, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(handle_of(handle_), buffer.data() + done, chunk, &got, nullptr)) {
            return os_error("Cannot read", path_, ::GetLastError());
        }
        // Success with zero bytes is how ReadFile reports the end of a disk file.
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

void RegularFile::close() noexcept {
    // Resetting the handle makes a second close do nothing.
    if (handle_ != kNoHandle) {
        ::CloseHandle(handle_of(handle_));
        handle_ = kNoHandle;
    }
}

}  // namespace core::platform
