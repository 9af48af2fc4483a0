#include "platform/piped_child.h"

#include "platform/win32/error_text.h"
#include "platform/win32/handle.h"
#include "platform/win32/start_program.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

namespace core::platform {

namespace {

using win32::last_error;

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

}  // namespace

struct PipedChild::Impl {
    win32::Handle process;
    win32::Handle input;
    bool waited = false;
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
    if (!impl_->waited) {
        ::TerminateProcess(impl_->process.get(), 1);
        ::WaitForSingleObject(impl_->process.get(), INFINITE);
    }
}

util::Result<PipedChild> PipedChild::start(const std::filesystem::path& program,
                                           const std::vector<std::filesystem::path>& arguments) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    win32::Handle read_end;
    auto impl = std::make_unique<Impl>();
    if (!::CreatePipe(read_end.out(), impl->input.out(), &inheritable, 0)) {
        return last_error();
    }
    ::SetHandleInformation(impl->input.get(), HANDLE_FLAG_INHERIT, 0);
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

    auto started = win32::start_with_std_handles(program, arguments, read_end.get(), output.get(),
                                                 error->get());
    if (!started.ok()) {
        return std::move(started).error();
    }
    impl->process = std::move(started->process);
    return PipedChild(std::move(impl));
}

util::Result<void> PipedChild::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        if (!impl_->input.valid()) {
            return util::Error::text("the program's input is closed");
        }
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(impl_->input.get(), bytes.data(), piece, &written, nullptr)) {
            return last_error();
        }
        bytes = bytes.subspan(written);
    }
    return util::Ok();
}

void PipedChild::close_input() {
    impl_->input.reset();
}

bool PipedChild::input_open() const {
    return impl_->input.valid();
}

util::Result<int> PipedChild::wait() {
    impl_->input.reset();
    if (impl_->waited) {
        return util::Error::text("the program was already waited for");
    }
    if (::WaitForSingleObject(impl_->process.get(), INFINITE) != WAIT_OBJECT_0) {
        return last_error();
    }
    impl_->waited = true;
    DWORD code = 0;
    if (!::GetExitCodeProcess(impl_->process.get(), &code)) {
        return last_error();
    }
    return static_cast<int>(code);
}

}  // namespace core::platform
