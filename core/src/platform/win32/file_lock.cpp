#include "platform/file_lock.h"

#include "platform/path_text.h"
#include "platform/win32/error_text.h"
#include "platform/win32/os_error.h"

#include <windows.h>

#include <fmt/format.h>

#include <algorithm>

namespace core::platform {

namespace fs = std::filesystem;

namespace {

// A holder renames or removes its file before unlocking, so a lock taken on a file that no
// longer sits at the path is stale; this many fresh attempts ride out such races.
constexpr int kLockAttempts = 8;
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

HANDLE handle_of(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

bool same_file(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION ia{};
    BY_HANDLE_FILE_INFORMATION ib{};
    if (!::GetFileInformationByHandle(a, &ia) || !::GetFileInformationByHandle(b, &ib)) {
        return false;
    }
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

// Whether `file` is still the file that `path` names.
bool still_at_path(HANDLE file, const fs::path& path) {
    HANDLE named = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool same = same_file(file, named);
    ::CloseHandle(named);
    return same;
}

util::Error not_locked() {
    return util::Error::text("The file lock holds no file");
}

}  // namespace

util::Result<std::optional<FileLock>> FileLock::try_lock(const fs::path& path) {
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        // Shared open, locked below: others may open and read the file but not lock it, and
        // the holder may still rename or delete it by path. No DELETE access: readers that do
        // not share deletion (the C runtime's) could not open the file at all. OPEN_ALWAYS
        // keeps a holder's contents.
        HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return os_error("Cannot open", path, ::GetLastError());
        }
        // Windows locks are mandatory: a lock over the contents would keep readers out, so
        // every holder locks the same single byte far beyond any real file's end.
        OVERLAPPED far_byte{};
        far_byte.OffsetHigh = kLockOffsetHigh;
        if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                          &far_byte)) {
            const DWORD code = ::GetLastError();
            ::CloseHandle(file);
            if (code == ERROR_LOCK_VIOLATION) {
                return std::optional<FileLock>();
            }
            return os_error("Cannot lock", path, code);
        }
        if (still_at_path(file, path)) {
            return std::optional<FileLock>(FileLock(path, reinterpret_cast<std::intptr_t>(file)));
        }
        ::CloseHandle(file);
    }
    // Every attempt lost against holders that kept replacing the file: as good as held.
    return std::optional<FileLock>();
}

void FileLock::release() noexcept {
    if (handle_ != kNoHandle) {
        // Closing the handle ends its locks.
        ::CloseHandle(handle_of(handle_));
        handle_ = kNoHandle;
    }
}

util::Result<void> FileLock::write_all(std::span<const std::byte> bytes) {
    if (handle_ == kNoHandle) {
        return not_locked();
    }
    HANDLE file = handle_of(handle_);
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(file)) {
        return os_error("Cannot truncate", path_, ::GetLastError());
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) {
            return os_error("Cannot write", path_, ::GetLastError());
        }
        done += written;
    }
    // A rename that follows must not become durable before the data.
    if (!::FlushFileBuffers(file)) {
        return os_error("Cannot flush", path_, ::GetLastError());
    }
    return util::Ok();
}

util::Result<void> FileLock::rename_to(const fs::path& target) {
    if (handle_ == kNoHandle) {
        return not_locked();
    }
    if (!::MoveFileExW(path_.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = ::GetLastError();
        return util::Error::text(fmt::format("Cannot rename {} to {}: {}", path_to_utf8(path_),
                                             path_to_utf8(target), win32::error_text(code)));
    }
    path_ = target;
    return util::Ok();
}

util::Result<void> FileLock::remove() {
    if (handle_ == kNoHandle) {
        return not_locked();
    }
    // The open handle shares deletion, so the file goes when the handle closes.
    if (!::DeleteFileW(path_.c_str())) {
        return os_error("Cannot remove", path_, ::GetLastError());
    }
    return util::Ok();
}

}  // namespace core::platform
