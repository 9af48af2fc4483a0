#include "platform/log_file.h"

#include "platform/descriptor_stream.h"

#include "platform/win32/error_text.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace core::platform {

namespace {

// The stream takes the handle; null (and the handle closed) when it cannot.
std::unique_ptr<std::ostream> stream_over(HANDLE handle, int flags) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (fd < 0) {
        ::CloseHandle(handle);
        return nullptr;
    }
    auto stream = std::make_unique<DescriptorStream>(fd);
    if (!stream->is_open()) {
        ::_close(fd);
        return nullptr;
    }
    return stream;
}

HANDLE console_handle(bool error) {
    const int fd = ::_fileno(error ? stderr : stdout);
    if (fd < 0) {
        return INVALID_HANDLE_VALUE;
    }
    // -2 stands for a stream without a handle, and as a handle it would name this thread.
    const intptr_t raw = ::_get_osfhandle(fd);
    if (raw == -1 || raw == -2) {
        return INVALID_HANDLE_VALUE;
    }
    return reinterpret_cast<HANDLE>(raw);
}

}  // namespace

LiveLog open_live_log(const std::filesystem::path& path, const std::filesystem::path& previous) {
    LiveLog log;
    std::optional<std::string> cannot_move;
    // A few rounds: each one that finds the name taken over by another start begins again.
    for (int round = 0; round < 8; ++round) {
        // Shared for reading only: while this process writes it, no other may write, move or
        // delete it. No security attributes: the handle is not inheritable.
        HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_SHARING_VIOLATION) {
                log.in_use = true;
            } else {
                log.error = win32::error_text(error);
            }
            return log;
        }
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(file, &size) || size.QuadPart == 0 || cannot_move) {
            log.previous_stays = size.QuadPart == 0 ? std::nullopt : cannot_move;
            log.stream = stream_over(file, _O_WRONLY | _O_APPEND);
            if (!log.stream) {
                log.error = win32::error_text(ERROR_TOO_MANY_OPEN_FILES);
            }
            return log;
        }
        // The previous run's log: a file open here cannot be renamed, so it is let go first.
        ::CloseHandle(file);
        if (::MoveFileExW(path.c_str(), previous.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            continue;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_FILE_NOT_FOUND) {
            cannot_move = win32::error_text(error);
        }
    }
    log.error = "the file was taken over again and again while it was opened";
    return log;
}

std::unique_ptr<std::ostream> open_console_copy(bool error) {
    const HANDLE original = console_handle(error);
    if (original == INVALID_HANDLE_VALUE || original == nullptr) {
        return nullptr;
    }
    HANDLE copy = nullptr;
    const HANDLE self = ::GetCurrentProcess();
    if (!::DuplicateHandle(self, original, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    // Binary: the lines already end in CR LF.
    return stream_over(copy, _O_WRONLY);
}

bool console_shows_colour(bool error) {
    // Only a console that reads the codes itself: turning that on would change the console
    // for every program that shares it.
    DWORD mode = 0;
    const HANDLE handle = console_handle(error);
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode) &&
           (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace core::platform
