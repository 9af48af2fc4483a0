/*
 * Writes a file through to the disk, moves one file over another, and deletes files without
 * reporting. The write and the move turn a failure into an error that names the path and gives the
 * system's reason.
 */
#include "platform/atomic_file.h"

#include "platform/atomic_file_steps.h"
#include "platform/path_text.h"
#include "platform/win32/error_text.h"
#include "platform/win32/os_error.h"

#include <windows.h>

#include <fmt/format.h>

#include <algorithm>

namespace core::platform {

namespace fs = std::filesystem;

util::Result<void> write_file_durably(const fs::path& path, std::span<const std::byte> bytes) {
    // Share mode 0 keeps everyone else from opening the file until it is closed; an existing file
    // is emptied first.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return os_error("Cannot create", path, ::GetLastError());
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile takes a 32-bit count, so 5 GiB goes out as five chunks of 1 GiB.
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) {
            // Read the code before CloseHandle, which may overwrite it.
            auto error = os_error("Cannot write", path, ::GetLastError());
            ::CloseHandle(file);
            return error;
        }
        done += written;
    }
    // Without the flush, success could be reported while the data is still only in the system's
    // cache.
    if (!::FlushFileBuffers(file)) {
        auto error = os_error("Cannot flush", path, ::GetLastError());
        ::CloseHandle(file);
        return error;
    }
    ::CloseHandle(file);
    return util::Ok();
}

util::Result<void> replace_file(const fs::path& from, const fs::path& to) {
    // While another save renames over the same file, this one is refused access for the moment
    // that takes; a few more tries get past it.
    constexpr int kAttempts = 20;
    DWORD code = ERROR_SUCCESS;
    for (int attempt = 1;; ++attempt) {
        if (::MoveFileExW(from.c_str(), to.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return util::Ok();
        }
        code = ::GetLastError();
        // Other errors end the loop at once. The waits grow from 1 to 19 ms, so a file that stays
        // blocked fails after about 190 ms of sleep.
        if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) ||
            attempt == kAttempts) {
            break;
        }
        ::Sleep(static_cast<DWORD>(attempt));
    }
    return util::Error::text(fmt::format("Cannot rename {} to {}: {}", path_to_utf8(from),
                                         path_to_utf8(to), win32::error_text(code)));
}

void remove_file_quietly(const fs::path& path) noexcept {
    ::DeleteFileW(path.c_str());
}

}  // namespace core::platform
