/*
 * Launches a windowless child whose standard streams are three handles from the caller, and
 * returns its process and thread handles.
 */
#include "platform/win32/start_program.h"

#include <string>

#include "platform/win32/command_line.h"
#include "platform/win32/error_text.h"
#include "platform/win32/program_search.h"

namespace core::platform::win32 {

util::Result<StartedProgram> start_with_std_handles(
    const std::filesystem::path& program, const std::vector<std::filesystem::path>& arguments,
    HANDLE input, HANDLE output, HANDLE error, DWORD extra_flags) {
    // The caller must have made these handles inheritable; listing them does not do that.
    InheritList inherit({input, output, error});
    if (inherit.get() == nullptr) {
        return last_error();
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = error;
    startup.lpAttributeList = inherit.get();

    const auto executable = locate_program(program);
    if (!executable.ok()) {
        return executable.error();
    }
    // Built from the name as the caller gave it, while the resolved path goes in as the
    // application name, so CreateProcessW does no search of its own.
    std::wstring line = command_line(program, arguments);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(executable->c_str(), line.data(), nullptr, nullptr, TRUE,
                          EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW |
                              CREATE_UNICODE_ENVIRONMENT | extra_flags,
                          nullptr, nullptr, &startup.StartupInfo, &info)) {
        return last_error();
    }
    // The caller now owns both handles; the thread's is what resumes a program started with
    // CREATE_SUSPENDED.
    return StartedProgram{Handle(info.hProcess), Handle(info.hThread)};
}

}  // namespace core::platform::win32
