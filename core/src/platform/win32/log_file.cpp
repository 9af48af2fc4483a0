#include "platform/log_file.h"

#include "platform/descriptor_stream.h"

#include "platform/win32/error_text.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

namespace core::platform {

util::Result<void> keep_previous_log(const std::filesystem::path& current,
                                     const std::filesystem::path& previous) {
    if (!::MoveFileExW(current.c_str(), previous.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            return util::Error::text(win32::error_text(error));
        }
    }
    return util::Ok();
}

std::unique_ptr<std::ostream> open_log_file(const std::filesystem::path& path) {
    // No security attributes: the handle is not inheritable.
    HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = ::GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
        return nullptr;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_APPEND);
    if (fd < 0) {
        ::CloseHandle(file);
        return nullptr;
    }
    auto stream = std::make_unique<DescriptorStream>(fd);
    if (!stream->is_open()) {
        ::_close(fd);
        return nullptr;
    }
    return stream;
}

}  // namespace core::platform
