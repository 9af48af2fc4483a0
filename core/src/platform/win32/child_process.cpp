/*
 * Starts a program that reads its standard input from a pipe and shares this process's output and
 * error streams, then feeds, polls, kills or lets go of it. spawn hands the process handle and the
 * pipe's write end to the ChildProcess, and the other methods work on these two, with kNoHandle
 * marking one that is gone. try_wait and kill_and_wait store the exit code in status_; once it is
 * set, both return without asking the system again.
 */
#include "platform/child_process.h"

#include "platform/path_text.h"
#include "platform/win32/command_line.h"
#include "platform/win32/error_text.h"

#include <windows.h>

#include <array>
#include <string>
#include <utility>

namespace core::platform {

namespace {

using win32::last_error;

HANDLE handle_of(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// An inheritable copy of one of our standard handles, or null when we have none to pass on.
HANDLE inheritable_copy(DWORD which) {
    HANDLE own = ::GetStdHandle(which);
    if (own == nullptr || own == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    HANDLE copy = nullptr;
    // The copy is inheritable while the original keeps its own setting, so other programs started
    // from this process are not affected.
    if (!::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return copy;
}

// Closes its handle at the end of the scope, so the early returns in spawn leak nothing. release()
// gives the handle up to a new owner.
class ScopedHandle {
  public:
    explicit ScopedHandle(HANDLE handle = nullptr) : handle_(handle) {}
    ~ScopedHandle() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
        }
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    HANDLE get() const { return handle_; }
    HANDLE release() { return std::exchange(handle_, nullptr); }

  private:
    HANDLE handle_;
};

}  // namespace

util::Result<ChildProcess> ChildProcess::spawn(const std::filesystem::path& program,
                                               const std::vector<std::string>& arguments) {
    // Both pipe ends start out inheritable; only the read end is meant to stay so.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inheritable, 0)) {
        return last_error();
    }
    ScopedHandle child_input(read_end);
    // Our end must stop being inheritable: a program holding a copy would keep the pipe open, and
    // the child would not see its input end after close_input.
    ScopedHandle own_input(write_end);
    ::SetHandleInformation(own_input.get(), HANDLE_FLAG_INHERIT, 0);
    ScopedHandle output(inheritable_copy(STD_OUTPUT_HANDLE));
    ScopedHandle error(inheritable_copy(STD_ERROR_HANDLE));

    // Only the handles meant for the child are inherited, so a program started by another
    // thread at the same moment never holds our pipe end open.
    std::array<HANDLE, 3> inherit{};
    DWORD inherited = 0;
    // Packs the handles that exist at the front: with no output stream the array holds input and
    // error, and the count is 2.
    for (HANDLE h : {child_input.get(), output.get(), error.get()}) {
        if (h != nullptr) {
            inherit[inherited++] = h;
        }
    }
    // The first call is expected to fail; it only reports how many bytes the list needs.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string storage(size, '\0');
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
        return last_error();
    }
    // The list keeps a pointer to the array, not a copy, so `inherit` must live until the list is
    // deleted.
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.data(),
                                     sizeof(HANDLE) * inherited, nullptr, nullptr)) {
        auto failure = last_error();
        ::DeleteProcThreadAttributeList(list);
        return failure;
    }
    STARTUPINFOEXW startup{};
    // The size of the extended structure, matching EXTENDED_STARTUPINFO_PRESENT below; without
    // that flag the attribute list would be ignored.
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = child_input.get();
    startup.StartupInfo.hStdOutput = output.get();
    startup.StartupInfo.hStdError = error.get();
    startup.lpAttributeList = list;

    std::vector<std::filesystem::path> wide_arguments;
    wide_arguments.reserve(arguments.size());
    for (const std::string& argument : arguments) {
        wide_arguments.push_back(path_from_utf8(argument));
    }
    // Not const, because CreateProcessW may write into the command line it is given.
    std::wstring line = win32::command_line(program, wide_arguments);
    PROCESS_INFORMATION info{};
    // The program is passed as a path of its own, so it is not searched for on the search path.
    // Inheritance must be TRUE for the handle list to work.
    const BOOL created = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                          EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                                          nullptr, nullptr, &startup.StartupInfo, &info);
    // Saved now, since deleting the list may change the last error.
    const DWORD create_error = created ? 0 : ::GetLastError();
    ::DeleteProcThreadAttributeList(list);
    if (!created) {
        return util::Error::text(win32::error_text(create_error));
    }
    ::CloseHandle(info.hThread);
    // On return the scoped handles close this process's copies of the child's ends. With no read
    // end left here, a write fails once the child is gone instead of filling the pipe and
    // blocking.
    ChildProcess child;
    child.id_ = info.dwProcessId;
    child.process_ = reinterpret_cast<std::intptr_t>(info.hProcess);
    child.input_ = reinterpret_cast<std::intptr_t>(own_input.release());
    return child;
}

util::Result<void> ChildProcess::write_input(std::string_view bytes) {
    if (input_ == kNoHandle) {
        return util::Error::text("The standard input of the program is closed");
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        // Blocks while the pipe is full, until the program reads. A partial write continues from
        // `done`.
        if (!::WriteFile(handle_of(input_), bytes.data() + done,
                         static_cast<DWORD>(bytes.size() - done), &written, nullptr)) {
            auto error = last_error();
            // After a failed write the pipe is given up, so later writes get the "closed" error
            // above.
            close_input();
            return error;
        }
        done += written;
    }
    return util::Ok();
}

// The program sees the end of its input once the pipe is drained. Calling this again does nothing.
void ChildProcess::close_input() {
    if (input_ != kNoHandle) {
        ::CloseHandle(handle_of(input_));
        input_ = kNoHandle;
    }
}

util::Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
    // Without a process this gives an empty status, the same answer as for a program still
    // running.
    if (status_ || process_ == kNoHandle) {
        return status_;
    }
    // A timeout of 0 only polls.
    const DWORD waited = ::WaitForSingleObject(handle_of(process_), 0);
    if (waited == WAIT_TIMEOUT) {
        return std::optional<ExitStatus>();
    }
    if (waited != WAIT_OBJECT_0) {
        return last_error();
    }
    // Read only after the wait has succeeded: for a running program the call would also succeed,
    // giving STILL_ACTIVE.
    DWORD code = 0;
    if (!::GetExitCodeProcess(handle_of(process_), &code)) {
        return last_error();
    }
    status_ = ExitStatus{false, code};
    return status_;
}

// TerminateProcess only begins the end, so the wait is needed before the exit code is final. A
// killed program reports 1; one that ended by itself just before keeps its own code.
void ChildProcess::kill_and_wait() {
    if (status_ || process_ == kNoHandle) {
        return;
    }
    ::TerminateProcess(handle_of(process_), 1);
    ::WaitForSingleObject(handle_of(process_), INFINITE);
    DWORD code = 0;
    if (::GetExitCodeProcess(handle_of(process_), &code)) {
        status_ = ExitStatus{false, code};
    }
}

// Closes the handles without ending the program.
void ChildProcess::release() noexcept {
    close_input();
    if (process_ != kNoHandle) {
        ::CloseHandle(handle_of(process_));
        process_ = kNoHandle;
    }
}

}  // namespace core::platform
