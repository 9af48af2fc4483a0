/*
 * Runs a program to its end and returns its exit code with everything it wrote to its two output
 * streams. The child gets the write ends of two pipes and a null input; one thread per pipe
 * collects the text while the caller waits. When a time limit passes, the child is terminated and
 * the collected output is dropped in favour of an error.
 */
#include "platform/run_program.h"

#include "platform/win32/error_text.h"
#include "platform/win32/handle.h"
#include "platform/win32/start_program.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>

namespace core::platform {

namespace {

using win32::Handle;

using win32::last_error;

// ReadFile fails once the last write end is closed, which is the normal way out of this loop;
// other read errors end it the same way.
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
                                        const std::vector<std::filesystem::path>& arguments,
                                        std::optional<std::chrono::milliseconds> time_limit) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle out_read;
    Handle out_write;
    Handle err_read;
    Handle err_write;
    // Both ends start out inheritable; the read ends lose that flag below, since they are for this
    // process alone.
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
    // Our copies of the write ends must go before the readers are joined: while one is open, its
    // pipe never reports an end.
    input.reset();
    out_write.reset();
    err_write.reset();

    ProgramOutput result;
    // Both pipes are read at once: a program that fills one while we wait on the other would
    // never finish. Its end, or its termination once the time is up, closes both.
    std::thread error_reader([&] { read_all(err_read.get(), result.standard_error); });
    std::thread output_reader([&] { read_all(out_read.get(), result.standard_output); });
    // INFINITE is itself a DWORD value, so the clamp stops one below it: -5 becomes 0, and a huge
    // limit becomes 4294967294 rather than an endless wait.
    const DWORD limit = time_limit ? static_cast<DWORD>(std::clamp<std::int64_t>(
                                         time_limit->count(), 0, std::int64_t{INFINITE} - 1))
                                   : INFINITE;
    const bool in_time = ::WaitForSingleObject(process.get(), limit) == WAIT_OBJECT_0;
    if (!in_time) {
        ::TerminateProcess(process.get(), 1);
        ::WaitForSingleObject(process.get(), INFINITE);
    }
    // The readers write into `result` by reference, so both must finish before it is used or goes
    // out of scope.
    output_reader.join();
    error_reader.join();
    if (!in_time) {
        return util::Error::text("the program did not end within " +
                                 std::to_string(time_limit->count()) + " ms");
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(process.get(), &code)) {
        return last_error();
    }
    // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
    result.exit_code = static_cast<int>(code);
    return result;
}

}  // namespace core::platform
