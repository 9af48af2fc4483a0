#include "platform/log_file.h"

#include "platform/descriptor_stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/details/os.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace core::platform {

namespace {

std::string error_text(int error) {
    return std::system_category().message(error);
}

std::unique_ptr<std::ostream> stream_over(int fd) {
    auto stream = std::make_unique<DescriptorStream>(fd);
    if (!stream->is_open()) {
        ::close(fd);
        return nullptr;
    }
    return stream;
}

}  // namespace

LiveLog open_live_log(const std::filesystem::path& path, const std::filesystem::path& previous) {
    LiveLog log;
    // A few rounds: each one that finds the name moved or replaced under it starts again.
    for (int round = 0; round < 8; ++round) {
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0) {
            log.error = error_text(errno);
            return log;
        }
        // The lock lives as long as this open file, so it ends with the process however that
        // ends. A file system without locks still gets its log.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            log.in_use = true;
            return log;
        }
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) != 0 || ::stat(path.c_str(), &named) != 0 ||
            opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
            ::close(fd);  // moved aside by another start between the open and the lock
            continue;
        }
        if (opened.st_size == 0) {
            log.stream = stream_over(fd);
            if (!log.stream) {
                log.error = error_text(EMFILE);
            }
            return log;
        }
        if (::rename(path.c_str(), previous.c_str()) == 0) {
            ::close(fd);  // the previous run's log, now kept; the next round makes this one's
            continue;
        }
        log.previous_stays = error_text(errno);
        log.stream = stream_over(fd);
        if (!log.stream) {
            log.error = error_text(EMFILE);
        }
        return log;
    }
    log.error = "the file was replaced again and again while it was opened";
    return log;
}

std::unique_ptr<std::ostream> open_console_copy(bool error) {
    // A copy shares the open file with the original, so no flag is set on it: the writes
    // simply take as long as they take, on a thread of their own.
    const int fd = ::fcntl(error ? STDERR_FILENO : STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) {
        return nullptr;
    }
    return stream_over(fd);
}

bool console_shows_colour(bool error) {
    return ::isatty(error ? STDERR_FILENO : STDOUT_FILENO) == 1 &&
           spdlog::details::os::is_color_terminal();
}

}  // namespace core::platform
