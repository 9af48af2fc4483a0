#include "platform/piped_child.h"

#include "platform/win32/error_text.h"
#include "platform/win32/handle.h"
#include "platform/win32/start_program.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

namespace core::platform {

namespace {

using Clock = std::chrono::steady_clock;
using win32::last_error;

// One overlapped write goes into the pipe's buffer of this size at most.
constexpr DWORD kPipeBuffer = 65536;

// An inheritable copy of this process's standard error, or of NUL when it has none (a GUI
// program started without a console).
util::Result<win32::Handle> inheritable_error_stream() {
    const HANDLE own = ::GetStdHandle(STD_ERROR_HANDLE);
    win32::Handle copy;
    if (own != nullptr && own != INVALID_HANDLE_VALUE &&
        ::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), copy.out(), 0, TRUE,
                          DUPLICATE_SAME_ACCESS)) {
        return copy;
    }
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    win32::Handle nul(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!nul.valid()) {
        return last_error();
    }
    return nul;
}

// A job that ends every process in it once its last handle closes, so a program started into
// it ends with this process at the latest. Invalid when the system refuses one.
win32::Handle closing_job() {
    win32::Handle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job.valid()) {
        return job;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                   sizeof(limits))) {
        job.reset();
    }
    return job;
}

DWORD wait_milliseconds(Clock::duration left) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<DWORD>(std::clamp<decltype(ms)>(ms, 0, 60'000));
}

}  // namespace

struct PipedChild::Impl {
    win32::Handle process;
    win32::Handle job;
    // Our end of a named pipe opened for overlapped writes, which an anonymous pipe cannot
    // do: a write that the program does not take can be given up.
    win32::Handle input;
    win32::Handle write_done;
    DWORD pid = 0;
    mutable std::mutex mutex;
    std::optional<int> exit_code;

    // The exit code once the process ended; called with the mutex held.
    util::Result<bool> ended(DWORD wait) {
        if (exit_code) {
            return true;
        }
        const DWORD waited = ::WaitForSingleObject(process.get(), wait);
        if (waited == WAIT_TIMEOUT) {
            return false;
        }
        if (waited != WAIT_OBJECT_0) {
            return last_error();
        }
        DWORD code = 0;
        if (!::GetExitCodeProcess(process.get(), &code)) {
            return last_error();
        }
        exit_code = static_cast<int>(code);
        return true;
    }
};

PipedChild::PipedChild(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PipedChild::PipedChild(PipedChild&&) noexcept = default;
PipedChild& PipedChild::operator=(PipedChild&& other) noexcept {
    if (this != &other) {
        PipedChild old(std::move(*this));
        impl_ = std::move(other.impl_);
    }
    return *this;
}

PipedChild::~PipedChild() {
    if (!impl_) {
        return;
    }
    impl_->input.reset();
    kill();
}

util::Result<PipedChild> PipedChild::start(const std::filesystem::path& program,
                                           const std::vector<std::filesystem::path>& arguments) {
    auto impl = std::make_unique<Impl>();
    // Unique while this child lives: the process id and the address of its state.
    const std::wstring name = L"\\\\.\\pipe\\korvel-piped-child-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(reinterpret_cast<std::uintptr_t>(impl.get()));
    impl->input = win32::Handle(::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kPipeBuffer, 0, 0, nullptr));
    if (!impl->input.valid()) {
        return last_error();
    }
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    win32::Handle read_end(::CreateFileW(name.c_str(), GENERIC_READ, 0, &inheritable, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!read_end.valid()) {
        return last_error();
    }
    impl->write_done = win32::Handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!impl->write_done.valid()) {
        return last_error();
    }
    // The read end is open, so this only confirms the connection.
    OVERLAPPED connect{};
    connect.hEvent = impl->write_done.get();
    if (!::ConnectNamedPipe(impl->input.get(), &connect) && ::GetLastError() == ERROR_IO_PENDING) {
        ::CancelIoEx(impl->input.get(), &connect);
        DWORD ignored = 0;
        ::GetOverlappedResult(impl->input.get(), &connect, &ignored, TRUE);
    }
    win32::Handle output(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                       nullptr));
    if (!output.valid()) {
        return last_error();
    }
    auto error = inheritable_error_stream();
    if (!error.ok()) {
        return std::move(error).error();
    }

    // Suspended until it is in its job, so nothing it starts escapes the job.
    impl->job = closing_job();
    auto started = win32::start_with_std_handles(program, arguments, read_end.get(), output.get(),
                                                 error->get(), CREATE_SUSPENDED);
    if (!started.ok()) {
        return std::move(started).error();
    }
    impl->process = std::move(started->process);
    impl->pid = ::GetProcessId(impl->process.get());
    if (impl->job.valid() && !::AssignProcessToJobObject(impl->job.get(), impl->process.get())) {
        impl->job.reset();
    }
    ::ResumeThread(started->thread.get());
    return PipedChild(std::move(impl));
}

std::uint32_t PipedChild::pid() const {
    return impl_->pid;
}

util::Result<std::size_t> PipedChild::write(std::span<const std::uint8_t> bytes,
                                            std::chrono::milliseconds stall_limit) {
    std::size_t taken = 0;
    while (taken < bytes.size()) {
        if (!impl_->input.valid()) {
            return util::Error::text("the program's input is closed");
        }
        const DWORD piece =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - taken, kPipeBuffer));
        OVERLAPPED overlapped{};
        overlapped.hEvent = impl_->write_done.get();
        ::ResetEvent(overlapped.hEvent);
        DWORD written = 0;
        if (!::WriteFile(impl_->input.get(), bytes.data() + taken, piece, nullptr, &overlapped)) {
            if (::GetLastError() != ERROR_IO_PENDING) {
                return last_error();
            }
            const DWORD waited =
                ::WaitForSingleObject(overlapped.hEvent, wait_milliseconds(stall_limit));
            if (waited == WAIT_TIMEOUT) {
                ::CancelIoEx(impl_->input.get(), &overlapped);
                ::GetOverlappedResult(impl_->input.get(), &overlapped, &written, TRUE);
                return taken + written;
            }
        }
        if (!::GetOverlappedResult(impl_->input.get(), &overlapped, &written, TRUE)) {
            return last_error();
        }
        taken += written;
    }
    return taken;
}

void PipedChild::close_input() {
    impl_->input.reset();
}

bool PipedChild::input_open() const {
    return impl_->input.valid();
}

util::Result<std::optional<int>> PipedChild::wait_for(std::chrono::milliseconds limit) {
    impl_->input.reset();
    // Waited for without the lock, which kill() takes from another thread meanwhile.
    ::WaitForSingleObject(impl_->process.get(), wait_milliseconds(limit));
    std::lock_guard lock(impl_->mutex);
    auto ended = impl_->ended(0);
    if (!ended.ok()) {
        return std::move(ended).error();
    }
    return *ended ? impl_->exit_code : std::optional<int>();
}

void PipedChild::kill() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->exit_code || !impl_->process.valid()) {
        return;
    }
    if (impl_->job.valid()) {
        ::TerminateJobObject(impl_->job.get(), 1);
    }
    ::TerminateProcess(impl_->process.get(), 1);
    // Termination finishes in the system a moment later.
    if (!impl_->ended(10'000).value_or(false)) {
        impl_->exit_code = -1;
    }
}

}  // namespace core::platform
