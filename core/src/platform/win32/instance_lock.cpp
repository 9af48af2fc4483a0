#include "platform/instance_lock.h"

#include "platform/atomic_file.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/win32/error_text.h"

#include <windows.h>

#include <fmt/format.h>

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <span>
#include <string>

namespace core::platform {

namespace fs = std::filesystem;

namespace {

// Kernel object names allow no backslash and are case-sensitive, while the file system is
// not: the names carry a hash of the lower-cased absolute path instead of the path itself.
std::wstring object_name(const fs::path& id_file, const wchar_t* kind) {
    std::error_code ignored;
    std::wstring text = fs::absolute(id_file, ignored).lexically_normal().wstring();
    ::CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over the UTF-16 units
    for (wchar_t unit : text) {
        hash = (hash ^ static_cast<std::uint16_t>(unit)) * 1099511628211ull;
    }
    wchar_t digits[17] = {};
    std::swprintf(digits, 17, L"%016llx", static_cast<unsigned long long>(hash));
    return std::wstring(L"Local\\KorvelInstance-") + kind + L"-" + digits;
}

HANDLE handle_of(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

util::Result<std::optional<InstanceLock>> InstanceLock::try_acquire(const fs::path& id_file) {
    std::error_code ignored;
    fs::create_directories(id_file.parent_path(), ignored);
    // Not inheritable: a child must never keep the role alive after its holder.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, object_name(id_file, L"lock").c_str());
    if (mutex == nullptr) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_ACCESS_DENIED) {
            return std::optional<InstanceLock>();  // another user's holder
        }
        return util::Error::text(fmt::format("Cannot create the lock of {}: {}",
                                             path_to_utf8(id_file), win32::error_text(code)));
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return std::optional<InstanceLock>();
    }
    HANDLE stop = ::CreateEventW(nullptr, TRUE, FALSE, object_name(id_file, L"stop").c_str());
    // The holder's id for those that look for it, whatever became of the file.
    HANDLE id = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                     sizeof(DWORD), object_name(id_file, L"id").c_str());
    InstanceLock lock(id_file, reinterpret_cast<std::intptr_t>(mutex),
                      stop != nullptr ? reinterpret_cast<std::intptr_t>(stop) : kNoHandle,
                      id != nullptr ? reinterpret_cast<std::intptr_t>(id) : kNoHandle);
    if (stop != nullptr) {
        ::ResetEvent(stop);  // a request left over from an earlier holder
    }
    if (id != nullptr) {
        if (void* view = ::MapViewOfFile(id, FILE_MAP_WRITE, 0, 0, sizeof(DWORD))) {
            const DWORD pid = ::GetCurrentProcessId();
            std::memcpy(view, &pid, sizeof(pid));
            ::UnmapViewOfFile(view);
        }
    }
    const std::string text = std::to_string(::GetCurrentProcessId());
    auto written = write_file_atomically(
        id_file, std::as_bytes(std::span<const char>(text.data(), text.size())));
    if (!written.ok()) {
        return written.error();
    }
    return std::optional<InstanceLock>(std::move(lock));
}

std::optional<InstanceLock::Holder> InstanceLock::find_holder(const fs::path& id_file) {
    // The mutex exists exactly while a holder keeps its handle.
    HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, object_name(id_file, L"lock").c_str());
    if (mutex == nullptr) {
        if (::GetLastError() == ERROR_ACCESS_DENIED) {
            return Holder{std::nullopt};  // another user's
        }
        return std::nullopt;
    }
    ::CloseHandle(mutex);
    Holder holder;
    HANDLE id = ::OpenFileMappingW(FILE_MAP_READ, FALSE, object_name(id_file, L"id").c_str());
    if (id != nullptr) {
        if (const void* view = ::MapViewOfFile(id, FILE_MAP_READ, 0, 0, sizeof(DWORD))) {
            DWORD pid = 0;
            std::memcpy(&pid, view, sizeof(pid));
            ::UnmapViewOfFile(view);
            if (pid != 0) {  // 0: the holder has not written it yet
                holder.pid = pid;
            }
        }
        ::CloseHandle(id);
    }
    return holder;
}

bool InstanceLock::request_stop(const fs::path& id_file, std::uint32_t) {
    HANDLE stop = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, object_name(id_file, L"stop").c_str());
    if (stop == nullptr) {
        return false;
    }
    const bool set = ::SetEvent(stop) != 0;
    ::CloseHandle(stop);
    return set;
}

namespace {

// The full path of the program that process `pid` runs, or empty when it cannot be read.
std::wstring image_of(std::uint32_t pid) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return {};
    }
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    const bool read = ::QueryFullProcessImageNameW(process, 0, path.data(), &size) != 0;
    ::CloseHandle(process);
    path.resize(read ? size : 0);
    return path;
}

}  // namespace

// The id is the one the holder wrote into its mapping in this session's namespace, which
// another user's process in the same session might have made first: the tree is ended only
// when that process runs this very program.
bool InstanceLock::force_end(const fs::path&, std::uint32_t pid) {
    if (pid == 0) {
        return false;
    }
    std::wstring holder = image_of(pid);
    std::wstring own = image_of(::GetCurrentProcessId());
    if (holder.empty() || own.empty()) {
        return false;
    }
    ::CharLowerBuffW(holder.data(), static_cast<DWORD>(holder.size()));
    ::CharLowerBuffW(own.data(), static_cast<DWORD>(own.size()));
    if (holder != own) {
        return false;
    }
    kill_process_tree(pid);
    return true;
}

bool InstanceLock::stop_requested() {
    return stop_event_ != kNoHandle &&
           ::WaitForSingleObject(handle_of(stop_event_), 0) == WAIT_OBJECT_0;
}

util::Result<void> InstanceLock::remove_file() {
    if (lock_ == kNoHandle) {
        return util::Error::text("The instance lock is not held");
    }
    if (!::DeleteFileW(path_.c_str())) {
        return util::Error::text(fmt::format("Cannot remove {}: {}", path_to_utf8(path_),
                                             win32::error_text(::GetLastError())));
    }
    return util::Ok();
}

void InstanceLock::release() noexcept {
    if (name_ != kNoHandle) {
        ::CloseHandle(handle_of(name_));
        name_ = kNoHandle;
    }
    if (stop_event_ != kNoHandle) {
        ::CloseHandle(handle_of(stop_event_));
        stop_event_ = kNoHandle;
    }
    if (lock_ != kNoHandle) {
        ::CloseHandle(handle_of(lock_));
        lock_ = kNoHandle;
    }
}

}  // namespace core::platform
