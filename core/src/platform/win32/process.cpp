#include "platform/process.h"

#include "platform/path_text.h"
#include "platform/run_program.h"
#include "platform/win32/command_line.h"
#include "platform/win32/error_text.h"

#include <windows.h>

#include <string>

namespace core::platform {

std::uint32_t process_id() {
    return static_cast<std::uint32_t>(::GetCurrentProcessId());
}

bool process_alive(std::uint32_t pid) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return false;
    }
    DWORD code = 0;
    const bool read = ::GetExitCodeProcess(process, &code) != 0;
    ::CloseHandle(process);
    return read && code == STILL_ACTIVE;
}

util::Result<std::uint32_t> spawn_detached(const std::filesystem::path& program,
                                           const std::vector<std::string>& arguments) {
    std::vector<std::filesystem::path> wide_arguments;
    wide_arguments.reserve(arguments.size());
    for (const std::string& argument : arguments) {
        wide_arguments.push_back(path_from_utf8(argument));
    }
    std::wstring line = win32::command_line(program, wide_arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                          DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT,
                          nullptr, nullptr, &startup, &info)) {
        return util::Error::text(win32::error_text(::GetLastError()));
    }
    // The new process runs on by itself.
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return static_cast<std::uint32_t>(info.dwProcessId);
}

void kill_process_tree(std::uint32_t pid) {
    (void)run_program("taskkill", {"/PID", std::to_wstring(pid), "/T", "/F"});
}

}  // namespace core::platform
