#include "platform/run_program.h"

#include "platform/win32/command_line.h"
#include "platform/win32/error_text.h"

#include <windows.h>

#include <array>
#include <string>
#include <thread>
#include <utility>

namespace core::platform {

namespace {

class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    HANDLE get() const { return handle_; }
    HANDLE* out() {
        reset();
        return &handle_;
    }
    void reset() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
        }
        handle_ = nullptr;
    }

  private:
    HANDLE handle_ = nullptr;
};

util::Error last_error() {
    return util::Error::text(win32::error_text(::GetLastError()));
}

void read_all(HANDLE pipe, std::string& into) {
    std::array<char, 4096> buffer{};
    DWORD read = 0;
    while (::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) &&
           read > 0) {
        into.append(buffer.data(), read);
    }
}

// Only the three handles meant for the child are inherited, so a program started by another
// thread at the same moment never holds our pipe ends open.
class InheritList {
  public:
    explicit InheritList(std::array<HANDLE, 3> handles) : handles_(handles) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
            list_ = nullptr;
            return;
        }
        if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                         handles_.data(), sizeof(HANDLE) * handles_.size(), nullptr,
                                         nullptr)) {
            ::DeleteProcThreadAttributeList(list_);
            list_ = nullptr;
        }
    }
    ~InheritList() {
        if (list_ != nullptr) {
            ::DeleteProcThreadAttributeList(list_);
        }
    }
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

  private:
    std::array<HANDLE, 3> handles_;
    std::string storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// A bare name is looked up in PATH alone: CreateProcess would try the current folder and the
// system folders before it.
util::Result<std::filesystem::path> locate(const std::filesystem::path& program) {
    if (program.has_parent_path()) {
        return program;
    }
    std::wstring search;
    for (DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0); size != 0;) {
        search.assign(size, L'\0');
        const DWORD length = ::GetEnvironmentVariableW(L"PATH", search.data(), size);
        if (length < size) {
            search.resize(length);
            break;
        }
        size = length;
    }
    if (search.empty()) {
        return util::Error::text(win32::error_text(ERROR_FILE_NOT_FOUND));
    }
    std::wstring found(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::SearchPathW(search.c_str(), program.c_str(), L".exe",
                                           static_cast<DWORD>(found.size()), found.data(), nullptr);
        if (length == 0) {
            return last_error();
        }
        if (length < found.size()) {
            found.resize(length);
            return std::filesystem::path(found);
        }
        found.assign(length, L'\0');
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

    InheritList inherit({input.get(), out_write.get(), err_write.get()});
    if (inherit.get() == nullptr) {
        return last_error();
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = out_write.get();
    startup.StartupInfo.hStdError = err_write.get();
    startup.lpAttributeList = inherit.get();

    const auto executable = locate(program);
    if (!executable.ok()) {
        return executable.error();
    }
    std::wstring line = win32::command_line(program, arguments);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(
            executable->c_str(), line.data(), nullptr, nullptr, TRUE,
            EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr,
            nullptr, &startup.StartupInfo, &info)) {
        return last_error();
    }
    Handle process(info.hProcess);
    Handle thread(info.hThread);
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
