/*
 * Queries, starts and ends processes, with callers holding nothing but numeric ids. A started
 * program gets the null device as its standard streams through an explicit list of inheritable
 * handles, and the handles to it are closed once its id is known. Ending a tree works from a
 * snapshot of parent ids, checked against creation times because ids are reused. The functions
 * share no state, so an id passed from one to another may already belong to a different process.
 */
#include "platform/process.h"

#include "platform/path_text.h"
#include "platform/win32/command_line.h"
#include "platform/win32/error_text.h"
#include "platform/win32/handle.h"

#include <windows.h>

// After windows.h, which it needs.
#include <tlhelp32.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace core::platform {

std::uint32_t process_id() {
    return static_cast<std::uint32_t>(::GetCurrentProcessId());
}

std::uint32_t thread_id() {
    return static_cast<std::uint32_t>(::GetCurrentThreadId());
}

bool process_alive(std::uint32_t pid) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    // A missing process and one that this user may not open give the same answer.
    if (process == nullptr) {
        return false;
    }
    DWORD code = 0;
    const bool read = ::GetExitCodeProcess(process, &code) != 0;
    ::CloseHandle(process);
    // A process object outlives its process while someone holds a handle to it, so opening it
    // proves nothing; the exit code decides.
    return read && code == STILL_ACTIVE;
}

util::Result<std::uint32_t> spawn_detached(const std::filesystem::path& program,
                                           const std::vector<std::string>& arguments) {
    std::vector<std::filesystem::path> wide_arguments;
    wide_arguments.reserve(arguments.size());
    for (const std::string& argument : arguments) {
        wide_arguments.push_back(path_from_utf8(argument));
    }
    // Its own log files are its record: streams of ours would tie it to whatever reads them.
    // The null device is all it inherits.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // The handle must be inheritable as well as listed, or CreateProcessW refuses the list.
    win32::Handle input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inheritable, OPEN_EXISTING, 0, nullptr));
    win32::Handle output(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inheritable, OPEN_EXISTING, 0, nullptr));
    if (!input.valid() || !output.valid()) {
        return win32::last_error();
    }
    // Standard output and standard error share one handle, so two entries cover three streams.
    win32::InheritList inherit({input.get(), output.get()});
    if (inherit.get() == nullptr) {
        return win32::last_error();
    }
    STARTUPINFOEXW startup{};
    // The size is that of the extended structure; together with EXTENDED_STARTUPINFO_PRESENT it
    // makes the system read the attribute list.
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output.get();
    startup.StartupInfo.hStdError = output.get();
    startup.lpAttributeList = inherit.get();

    // CreateProcessW may write into its command line, so it needs a mutable buffer.
    std::wstring line = win32::command_line(program, wide_arguments);
    PROCESS_INFORMATION info{};
    // The handle list takes effect only with inheritance switched on, hence the TRUE. The new
    // process group keeps a Ctrl+C in our console from reaching the program.
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                          EXTENDED_STARTUPINFO_PRESENT | DETACHED_PROCESS |
                              CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT,
                          nullptr, nullptr, &startup.StartupInfo, &info)) {
        return util::Error::text(win32::error_text(::GetLastError()));
    }
    // The new process runs on by itself.
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return static_cast<std::uint32_t>(info.dwProcessId);
}

namespace {

std::optional<std::uint64_t> creation_time(std::uint32_t pid) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return std::nullopt;
    }
    FILETIME created{};
    FILETIME ended{};
    FILETIME kernel{};
    FILETIME user{};
    const bool read = ::GetProcessTimes(process, &created, &ended, &kernel, &user) != 0;
    ::CloseHandle(process);
    if (!read) {
        return std::nullopt;
    }
    // Widened before the shift, which would otherwise overflow 32 bits: high 1 and low 5 give
    // 4294967301.
    return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

}  // namespace

// The tree is walked here rather than by "taskkill /T", which not every system offers. A
// recorded parent id may since have been given to another process, so a child counts only
// when it was created after its parent.
void kill_process_tree(std::uint32_t pid) {
    std::multimap<std::uint32_t, std::uint32_t> children;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // Without a snapshot the map stays empty and just the given process is ended.
    if (snapshot != INVALID_HANDLE_VALUE) {
        PROCESSENTRY32W entry{};
        // Process32FirstW fails unless the size is set beforehand.
        entry.dwSize = sizeof(entry);
        for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
             more = ::Process32NextW(snapshot, &entry)) {
            // An entry that is its own parent would pass the creation check and be appended again
            // without end.
            if (entry.th32ProcessID != entry.th32ParentProcessID) {
                children.emplace(entry.th32ParentProcessID, entry.th32ProcessID);
            }
        }
        ::CloseHandle(snapshot);
    }
    std::vector<std::uint32_t> tree{pid};
    std::vector<std::optional<std::uint64_t>> created{creation_time(pid)};
    // `tree` grows during the walk, which makes it breadth-first; an index survives the
    // reallocations that would invalidate iterators. `created` runs parallel to it.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const auto [begin, end] = children.equal_range(tree[i]);
        for (auto it = begin; it != end; ++it) {
            const auto child_created = creation_time(it->second);
            // With a parent created at 500, a child at 500 or 700 counts, while one at 300
            // belonged to an earlier owner of the id. An unknown time on either side leaves the
            // child out.
            if (created[i] && child_created && *child_created >= *created[i]) {
                tree.push_back(it->second);
                created.push_back(child_created);
            }
        }
    }
    for (std::uint32_t member : tree) {
        HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, member);
        // Members that have ended or may not be opened are passed over.
        if (process != nullptr) {
            ::TerminateProcess(process, 1);
            ::CloseHandle(process);
        }
    }
}

}  // namespace core::platform
