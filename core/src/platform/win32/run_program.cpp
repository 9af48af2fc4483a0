#include "platform/run_program.h"

#include "platform/win32/error_text.h"
#include "platform/win32/handle.h"
#include "platform/win32/start_program.h"

#include <windows.h>

#include <array>
#include <string>
#include <thread>
#include <utility>

namespace core::platform {

namespace {

using win32::Handle;

using win32::last_error;

void read_all(HANDLE pipe, std::string& into) {
    std::array<char, 4096> buffer{};
    DWORD read = 0;
    while (::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) &&
           read > 0) {
        into.append(buffer.data(), read);
    }
}

}  // namespace

util::Result<ProgramOutput> run_program(const std::filesystem::path& program,
                                        const std::vector<std::filesystem::path>& arguments) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle out_read;
    Handle out_write;
    Handle err_read;
    Handle err_write;
    if (!::CreatePipe(out_read.out(), out_write.out(), &inheritable, 0) ||
        !::CreatePipe(err_read.out(), err_write.out(), &inheritable, 0)) {
        return last_error();
    }
    ::SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);
    Handle input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (input.get() == INVALID_HANDLE_VALUE) {
        return last_error();
    }

    auto started = win32::start_with_std_handles(program, arguments, input.get(), out_write.get(),
                                                 err_write.get());
    if (!started.ok()) {
        return std::move(started).error();
    }
    Handle process = std::move(started->process);
    input.reset();
    out_write.reset();
    err_write.reset();

    ProgramOutput result;
    // Both pipes are read at once: a program that fills one while we wait on the other would
    // never finish.
    std::thread error_reader([&] { read_all(err_read.get(), result.standard_error); });
    read_all(out_read.get(), result.standard_output);
    error_reader.join();

    ::WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    if (!::GetExitCodeProcess(process.get(), &code)) {
        return last_error();
    }
    result.exit_code = static_cast<int>(code);
    return result;
}

}  // namespace core::platform
