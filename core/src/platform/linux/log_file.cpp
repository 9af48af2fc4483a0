#include "platform/log_file.h"

#include "platform/descriptor_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace core::platform {

util::Result<void> keep_previous_log(const std::filesystem::path& current,
                                     const std::filesystem::path& previous) {
    if (::rename(current.c_str(), previous.c_str()) != 0 && errno != ENOENT) {
        return util::Error::text(std::system_category().message(errno));
    }
    return util::Ok();
}

std::unique_ptr<std::ostream> open_log_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        return nullptr;
    }
    auto stream = std::make_unique<DescriptorStream>(fd);
    if (!stream->is_open()) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    return stream;
}

}  // namespace core::platform
